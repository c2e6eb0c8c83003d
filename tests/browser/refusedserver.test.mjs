// A server left in the settings file that the bridge's rule refuses (plain http to a name that only
// looks local, as an earlier build took it): the page says beside the server field which address
// is not used and why, the field shows the default in force, and one save puts the default in the
// file, after which the note is gone.
import { isolate, startBridge, settingsText, waitFor } from '../blackbox/lib/bridge.mjs';
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { KEY, SAVED, accessibilityViolations, closePages, fields, launchBrowser, openPanel, waitLine } from './lib/panel.mjs';

isolate(import.meta.url);

const DEFAULT = 'https://show.tavrinslight.invalid';
const STORED = 'http://localhost.lan:8080';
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
    'L’adresse enregistrée «\u00a0http://localhost.lan:8080\u00a0» n’est pas utilisée\u00a0: en http simple, la clé passerait ' +
    'en clair vers un autre ordinateur\u00a0; seul celui-ci (localhost, 127.0.0.1 ou [::1]) est permis, sinon https://. ' +
    'Le serveur par défaut la remplace\u00a0; enregistrez les réglages pour l’effacer du fichier.');
  // Beside the field, and what assistive technology reads with it.
  assert.equal(await page.locator('#server').getAttribute('aria-describedby'), 'server-refused');
  assert.equal(await page.locator('#advanced').evaluate((d) => d.open), true, 'the advanced settings are open to show it');
  await waitFor(async () => (await fields(page)).server === DEFAULT, { what: 'the default in the server field' });
  assert.deepEqual(await accessibilityViolations(page), []);
  assert.ok(readFileSync(bridge.cfgFile, 'utf8').includes(STORED), 'the file keeps the stored value until a save');

  // Only the universe is changed: the save goes through, with the default in the server's place.
  await page.fill('#universe', '9');
  await page.click('#save');
  await waitLine(page, 'saved', SAVED);
  await note.waitFor({ state: 'hidden', timeout: 10000 });
  const file = JSON.parse(readFileSync(bridge.cfgFile, 'utf8'));
  assert.deepEqual([file.universe, file.server], [9, DEFAULT]);
  assert.deepEqual(page.errors, []);
});
