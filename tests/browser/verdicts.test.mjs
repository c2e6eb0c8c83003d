// The page renders what the bridge decided, in a real browser with a real sender and a real show
// server: a desk still sending the old universe after a change of universe is never said lost, and
// is once it stops; each poll asks for the state and the sources, the events and the settings only
// when they changed or after a save, and no script asks for one of its own.
import { isolate, panelJSON, sleep, slow, startBridge, waitFor } from '../blackbox/lib/bridge.mjs';
import test, { after, afterEach, before } from 'node:test';
import assert from 'node:assert/strict';
import {
  KEY, SAVED, closePages, launchBrowser, openPanel, readCell, readLine, readReception, waitCell, waitLine, waitReception,
} from './lib/panel.mjs';
import { dmxnetSender } from '../blackbox/dmx/senders.mjs';
import { startShow } from '../blackbox/uplink/show.mjs';

isolate(import.meta.url);

let browser;
before(async () => { browser = await launchBrowser(); });
afterEach(closePages);
after(() => browser?.close());

const LOST = /^La console n’envoie plus rien depuis (\d+)\u00a0s\u00a0: les téléphones gardent les dernières valeurs\.$/;

test('the universe changed while the desk sends the old one: the hint alone, never « n’envoie plus rien »; said once the desk stops', { timeout: 180000 }, async (t) => {
  const show = await startShow();
  t.after(() => show.close());
  const desk = dmxnetSender({ universe: 1, values: [200, 10, 20, 30] });
  t.after(() => desk.stop());
  const bridge = await startBridge({ settings: { key: KEY, universe: 1, address: 1, server: show.url('localhost') } });
  t.after(() => bridge.stop());
  const page = await openPanel(browser);
  await waitCell(page, 'in', { text: 'Art-Net · à l’instant', cls: 'ok' }, 15000 * slow);

  await page.fill('#universe', '2');
  await page.click('#save');
  await waitLine(page, 'saved', SAVED);
  const hint = { text: 'La console envoie l’univers 1, le pont écoute l’univers 2.', fix: 'Écouter l’univers 1' };
  await waitReception(page, (r) => r.advice && r.advice.text === hint.text, 'the wrong-universe hint', 10000 * slow);
  // Well past the 5 s after the last packet of universe 1, read at every poll and between them.
  const until = Date.now() + 8000 * slow;
  let reads = 0;
  while (Date.now() < until && reads < 200) {
    reads++;
    const r = await readReception(page);
    assert.deepEqual(r.advice, hint, 'the hint stands');
    assert.equal(r.quiet, null);
    assert.equal(await readLine(page, 'desk-lost'), null, `never said lost (${reads} reads)`);
    assert.equal(await readLine(page, 'state-error'), null);
    const cell = await readCell(page, 'in');
    assert.equal(cell.cls, 'warn', `the configured universe is not heard: ${JSON.stringify(cell)}`);
    assert.match(cell.text, /^Art-Net · /);
    await sleep(250);
  }
  const doc = await panelJSON('/api/sources');
  assert.deepEqual([doc.desk.lost, doc.desk.fresh], [false, false]);
  assert.ok(doc.desk.silentFor >= 0 && doc.desk.silentFor < 2 * slow, `DMX still comes (${doc.desk.silentFor} s)`);

  // No DMX at all any more: now the desk is lost, and the show keeps the last values.
  await desk.stop();
  const lost = await waitLine(page, 'desk-lost-text', LOST, 20000 * slow);
  assert.ok(Number(lost.text.match(LOST)[1]) >= 5, lost.text);
  await waitCell(page, 'out', { text: /^Dernières valeurs gardées · envoyé /, cls: 'warn' }, 10000 * slow);
  assert.equal((await panelJSON('/api/sources')).desk.lost, true);
  assert.deepEqual(page.errors, []);
});

test('each poll asks for the state and the sources in one go; the events and the settings at the first poll and after a save', { timeout: 90000 }, async (t) => {
  const bridge = await startBridge({ settings: { key: KEY, universe: 3, address: 1 } });
  t.after(() => bridge.stop());
  const asked = [];
  const page = await openPanel(browser, {
    beforeLoad: (p) => p.on('request', (r) => {
      const { pathname } = new URL(r.url());
      if (pathname.startsWith('/api/')) asked.push({ what: `${r.method()} ${pathname}`, at: Date.now() });
    }),
  });
  await waitCell(page, 'key', { text: /^Clé / });
  await sleep(3500);
  await page.fill('#address', '9');
  await page.click('#save');
  await waitLine(page, 'saved', SAVED);
  await waitFor(async () => (await bridge.state()).address === 9, { what: 'the address saved' });
  await sleep(3500);

  const all = asked.map((a) => a.what);
  assert.deepEqual(all.filter((a) => !a.startsWith('GET ')), ['POST /api/config']);
  const saved = asked.find((a) => a.what === 'POST /api/config').at;
  // A poll begins with the state and the sources, asked for together; what it asks after them
  // follows until the next one begins. The last poll may still be on its way.
  const polls = [];
  for (const [i, a] of asked.entries()) {
    if (a.what === 'POST /api/config') continue;
    if (a.what === 'GET /api/state') polls.push({ at: a.at, asked: [] });
    polls.at(-1).asked.push(a.what);
    if (a.what === 'GET /api/state') assert.equal(asked[i + 1]?.what, 'GET /api/sources', `the sources with the state: ${all.join(', ')}`);
  }
  polls.pop();
  const FULL = ['GET /api/events', 'GET /api/settings', 'GET /api/sources', 'GET /api/state'];
  const QUIET = ['GET /api/sources', 'GET /api/state'];
  assert.deepEqual(polls[0].asked.sort(), FULL, 'the first poll');
  assert.ok(polls.some((p) => p.at > saved && p.asked.includes('GET /api/events') && p.asked.includes('GET /api/settings')),
    `a poll after the save asks for the events and the settings: ${all.join(', ')}`);
  // Nothing changes before the save, nor a while after it.
  const quiet = polls.slice(1).filter((p) => p.at < saved - 300 || p.at > saved + 1200);
  assert.ok(quiet.length >= 4, `${quiet.length} polls in the quiet stretches`);
  for (const p of quiet) assert.deepEqual(p.asked.sort(), QUIET, `a poll ${p.at - saved} ms from the save: ${all.join(', ')}`);
  // One a second, and the two of the save.
  assert.ok(polls.length >= 7, `${polls.length} polls in about 8 s`);
  assert.deepEqual(page.errors, []);
});
