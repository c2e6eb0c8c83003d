// A server left in the settings file that the bridge's rule refuses (plain http to a name that only
// looks local, as an earlier build took it): the page says beside the server field and in the État
// card which address is not used and why, the field shows the default in force, and one save puts
// the default in the file, after which the notes are gone. Then what the page says after its own
// saves: a server left aside, with the bridge's reason beside « Réglages enregistrés », and a name
// in letters beyond ASCII shown as typed, with the form in use beside it.
import { isolate, startBridge, settingsText, waitFor } from '../blackbox/lib/bridge.mjs';
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { KEY, SAVED, accessibilityViolations, closePages, fields, launchBrowser, openPanel, waitLine } from './lib/panel.mjs';

isolate(import.meta.url);

const DEFAULT = 'https://show.tavrinslight.invalid';
const STORED = 'http://localhost.lan:8080';
const REASON = 'en http simple, la clé passerait en clair vers un autre ordinateur, dont le nom ne fait que ressembler à celui-ci (localhost)';
let browser;
let bridge;
before(async () => {
  browser = await launchBrowser();
  bridge = await startBridge({ settingsRaw: settingsText({ key: KEY, universe: 7, address: 33, server: STORED }) });
});
after(async () => {
  await closePages();
  await bridge?.stop();
  await browser?.close();
});

test('the refused stored server is named beside the server field, with the reason, until a save replaces it', { timeout: 60000 }, async () => {
  const page = await openPanel(browser);
  const note = page.locator('#server-refused');
  await note.waitFor({ state: 'visible', timeout: 10000 });
  assert.equal(await note.textContent(),
    'L’adresse enregistrée «\u00a0http://localhost.lan:8080\u00a0» n’est pas utilisée\u00a0: ' + REASON +
    '. Le serveur par défaut la remplace\u00a0; enregistrez les réglages pour l’effacer du fichier.');
  // In the État card too, where the operator looks first.
  await waitLine(page, 'server-set-aside', 'L’adresse du serveur enregistrée «\u00a0http://localhost.lan:8080\u00a0» n’est pas ' +
    'utilisée\u00a0: ' + REASON + '. Les trames partent vers le serveur par défaut.');
  // Beside the field, and what assistive technology reads with it.
  assert.equal(await page.locator('#server').getAttribute('aria-describedby'), 'server-refused server-in-use');
  assert.equal(await page.locator('#advanced').evaluate((d) => d.open), true, 'the advanced settings are open to show it');
  await waitFor(async () => (await fields(page)).server === DEFAULT, { what: 'the default in the server field' });
  assert.deepEqual(await accessibilityViolations(page), []);
  assert.ok(readFileSync(bridge.cfgFile, 'utf8').includes(STORED), 'the file keeps the stored value until a save');

  // Only the universe is changed: the save goes through, with the default in the server's place.
  await page.fill('#universe', '9');
  await page.click('#save');
  await waitLine(page, 'saved', SAVED);
  await note.waitFor({ state: 'hidden', timeout: 10000 });
  await page.locator('#server-set-aside').waitFor({ state: 'hidden', timeout: 10000 });
  const file = JSON.parse(readFileSync(bridge.cfgFile, 'utf8'));
  assert.deepEqual([file.universe, file.server], [9, DEFAULT]);

  // A port out of range: saved, the server left aside, and the bridge's reason beside the note.
  await page.fill('#server', 'https://show.test:0');
  await page.fill('#universe', '10');
  await page.click('#save');
  await waitLine(page, 'saved', SAVED);
  await waitLine(page, 'left-aside', 'Adresse du serveur laissée de côté : le port doit être un nombre de 1 à 65535.');
  await waitFor(async () => (await fields(page)).server === DEFAULT, { what: 'the server in force back in its field' });

  // A name in letters of its own language: kept as typed, the form in use beside it; a save with
  // nothing left aside hides the earlier note.
  await page.fill('#server', 'https://\u00e9clairage.test/');
  await page.click('#save');
  await waitLine(page, 'saved', SAVED);
  await waitLine(page, 'server-in-use', 'Envoyé à\u00a0: https://xn--clairage-90a.test (le nom tel qu’il part sur le réseau).');
  assert.equal(await page.locator('#left-aside').isHidden(), true);
  await waitFor(async () => (await fields(page)).server === 'https://\u00e9clairage.test', { what: 'the name as typed' });
  assert.equal(JSON.parse(readFileSync(bridge.cfgFile, 'utf8')).server, 'https://\u00e9clairage.test');
  assert.deepEqual(await accessibilityViolations(page), []);
  assert.deepEqual(page.errors, []);
});
