// « Démarrer le pont à l’ouverture de la session Windows » in a real browser: shown only by the
// installed bridge on Windows (under Wine, the .exe copied where the installer puts it), saved as
// the per-user Run value and nowhere else, cleared again; elsewhere absent, and refused by the API.
import { isolate, panelGet, startBridge, target, waitFor, winePrefix, wineUser } from '../blackbox/lib/bridge.mjs';
import test, { after, afterEach, before } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { SAVED, closePages, launchBrowser, openPanel, readLine, recordConfigPosts, waitLine } from './lib/panel.mjs';
import { builtBridge, regQuery, runKey } from '../blackbox/installer/desktop.mjs';

isolate(import.meta.url);

const LABEL = 'Démarrer le pont à l’ouverture de la session Windows';
const NOT_HERE = 'Démarrage avec Windows refusé : il ne concerne que le pont installé sur cet ordinateur Windows.';

let browser;
before(async () => { browser = await launchBrowser(); });
afterEach(closePages);
after(async () => { await browser?.close(); });

const post = (body) => panelGet('/api/config', {
  method: 'POST', headers: { 'X-TL': '1', 'Content-Type': 'application/json' }, body: JSON.stringify(body),
});
const settingsDoc = async () => (await panelGet('/api/settings')).json();
const fieldShown = (page) => page.evaluate(() => {
  const f = document.getElementById('session-field');
  return !f.hidden && f.getClientRects().length > 0 && { text: f.textContent.trim(), checked: document.getElementById('session-start').checked };
});

test('elsewhere than the installed bridge on Windows: no field, no member, and a request for it changes nothing', { timeout: 90000 }, async (t) => {
  const bridge = await startBridge({ settings: { universe: 3 } });
  t.after(() => bridge.stop());
  assert.equal('startWithWindows' in await settingsDoc(), false);
  const r = await post({ universe: 5, startWithWindows: true });
  assert.equal(r.status, 400);
  assert.equal(await r.text(), `${NOT_HERE}\n`);
  assert.equal((await bridge.state()).universe, 3, 'nothing changed');
  assert.equal((await post({ universe: 5, startWithWindows: null })).status, 200, 'null names nothing');
  // False has nothing to undo here: taken with the rest.
  assert.equal((await post({ universe: 5, startWithWindows: false })).status, 200, 'false is taken everywhere');
  const page = await openPanel(browser);
  await waitFor(async () => (await page.evaluate(() => document.getElementById('universe').value)) === '5', { what: 'the first poll' });
  await new Promise((r2) => setTimeout(r2, 1500));
  assert.equal(await fieldShown(page), false);
  // The firewall's entry as Windows names it (the bridge's FileDescription), with its button.
  const steps = await page.evaluate(() => document.querySelector('.steps').textContent);
  assert.match(steps, /Si le pare-feu Windows demande d’autoriser «\u00a0Tavrin's Dizur · Veve VID\u00a0», cochez le type de réseau de la console lumière et cliquez sur «\u00a0Autoriser l’accès\u00a0»\./);
  assert.equal((await page.content()).includes('TavrinsLightPont'), false, 'never the executable\'s name');
  assert.deepEqual(page.errors, []);
});

test('the installed bridge: the box follows the Run value (not one that starts something else), a save writes it with the quiet argument, another clears it', {
  skip: target !== 'wine' && 'the start with the session belongs to the Windows installation: under Wine only', timeout: 120000,
}, async (t) => {
  const pfx = winePrefix();
  const c = { pfx, env: {} };
  const folder = `C:\\users\\${wineUser}\\AppData\\Local\\Programs\\TavrinsLight`;
  const exe = `${folder}\\TavrinsLightPont.exe`;
  mkdirSync(path.join(pfx.localAppData, 'Programs', 'TavrinsLight'), { recursive: true });
  copyFileSync(builtBridge, path.join(pfx.localAppData, 'Programs', 'TavrinsLight', 'TavrinsLightPont.exe'));
  const bridge = await startBridge({ prefix: pfx, exe, settings: { universe: 3 } });
  t.after(() => bridge.stop());
  const runValue = () => regQuery(c, runKey)?.TavrinsLightPont;
  // « Enregistrer », and its request taken: the line of an earlier save may still be on screen while
  // the page asks for the settings in force before it posts.
  const saveFrom = async (p, recorded) => {
    const before = recorded.length;
    await p.click('#save');
    await waitFor(() => recorded.length > before, { what: 'the settings request' });
    await waitLine(p, 'saved', SAVED);
  };

  assert.equal((await settingsDoc()).startWithWindows, false, 'off until asked for');
  // A Run value of the bridge's name that starts another program, or the bridge from another
  // folder, does not start this one: the box stays unticked, and ticking it writes this one's.
  const others = ['"C:\\windows\\system32\\notepad.exe"', '"C:\\Program Files\\TavrinsLight\\TavrinsLightPont.exe" --ouverture-session'];
  for (const data of others) {
    assert.equal(pfx.run('reg', ['add', runKey, '/v', 'TavrinsLightPont', '/t', 'REG_SZ', '/d', data, '/f']).status, 0);
    assert.deepEqual(runValue(), { type: 'REG_SZ', data });
    assert.equal((await settingsDoc()).startWithWindows, false, `off beside ${data}`);
  }
  const page = await openPanel(browser);
  const posts = recordConfigPosts(page);
  assert.deepEqual(await waitFor(() => fieldShown(page), { what: 'the field' }), { text: LABEL, checked: false });

  // A save that leaves the box alone does not name it.
  await page.fill('#universe', '4');
  await saveFrom(page, posts);
  assert.equal('startWithWindows' in JSON.parse(posts.at(-1).body), false);
  assert.deepEqual(runValue(), { type: 'REG_SZ', data: others.at(-1) }, 'the other value left as it was');

  await page.check('#session-start');
  await saveFrom(page, posts);
  assert.equal(JSON.parse(posts.at(-1).body).startWithWindows, true);
  assert.deepEqual(runValue(), { type: 'REG_SZ', data: `"${exe}" --ouverture-session` }, 'the installed executable in quotes, started quietly');
  assert.equal((await settingsDoc()).startWithWindows, true);
  assert.equal(readFileSync(bridge.cfgFile, 'utf8').includes('Windows'), false, 'the registry is the only place it is kept');

  // Another tab shows it on; unticking and saving clears it.
  const other = await openPanel(browser);
  assert.equal((await waitFor(() => fieldShown(other), { what: 'the field' })).checked, true);
  await other.uncheck('#session-start');
  await saveFrom(other, recordConfigPosts(other));
  assert.equal(runValue(), undefined, 'the Run value is gone');
  await waitFor(async () => (await fieldShown(page))?.checked === false, { what: 'the first tab to follow' });
  assert.equal(await readLine(other, 'form-error'), null);
  assert.deepEqual([...page.errors, ...other.errors], []);
  assert.ok(existsSync(bridge.cfgFile));
});
