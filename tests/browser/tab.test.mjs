// The tab from across the room, in a real browser with the real bridge: its title and its icon (the
// dot's colour, read back from the icon the page drew) in each state — calm, the desk lost and back,
// the key refused, the show server in error or unreachable, a port busy, the bridge gone — and calm again by
// itself.
import { isolate, slow, startBridge, waitFor } from '../blackbox/lib/bridge.mjs';
import test, { after, afterEach, before } from 'node:test';
import assert from 'node:assert/strict';
import { KEY, closePages, holdUdp, launchBrowser, openPanel } from './lib/panel.mjs';
import { sacnDesk } from '../blackbox/dmx/senders.mjs';
import { freePort, startShow } from '../blackbox/uplink/show.mjs';

isolate(import.meta.url);

let browser;
before(async () => { browser = await launchBrowser(); });
afterEach(closePages);
after(() => browser?.close());

const CALM = { title: 'Tavrin’s Dizur · Veve VID', dot: [34, 197, 94] };
const DESK_LOST = { title: '⚠ Console perdue — Pont', dot: [245, 158, 11] };
const KEY_REFUSED = { title: '⚠ Clé refusée — Pont', dot: [239, 68, 68] };
const SERVER_ERROR = { title: '⚠ Serveur du spectacle en erreur — Pont', dot: [239, 68, 68] };
const UNREACHABLE = { title: '⚠ Serveur injoignable — Pont', dot: [239, 68, 68] };
const PORT_BUSY = { title: '⚠ Port occupé — Pont', dot: [239, 68, 68] };
const GONE = { title: '⚠ Le pont ne répond plus — Pont', dot: [82, 82, 91] };

// The title, and the colour at the icon's centre as the browser decodes the icon's data URL.
const readTab = (page) => page.evaluate(async () => {
  const link = document.querySelector('link[rel="icon"]');
  if (!link) return { title: document.title, dot: null, scheme: null };
  const img = new Image();
  img.src = link.href;
  await img.decode();
  const c = document.createElement('canvas');
  c.width = c.height = 32;
  const g = c.getContext('2d');
  g.drawImage(img, 0, 0);
  return { title: document.title, dot: [...g.getImageData(16, 16, 1, 1).data.slice(0, 3)], scheme: link.href.slice(0, 22) };
});

async function waitTab(page, want, timeout = 20000 * slow) {
  let last;
  try {
    await waitFor(async () => {
      last = await readTab(page);
      return last.title === want.title && last.dot?.join() === want.dot.join();
    }, { timeout, interval: 200 });
  } catch {
    assert.fail(`wanted ${JSON.stringify(want)}, the tab shows ${JSON.stringify(last)}`);
  }
  assert.equal(last.scheme, 'data:image/png;base64,', 'drawn by the page, no request');
}

test('calm, the desk lost, calm again by itself; the key refused and the server in error; the bridge gone', { timeout: 150000 }, async (t) => {
  const show = await startShow();
  t.after(() => show.close());
  const bridge = await startBridge({ settings: { key: KEY, universe: 1, address: 1, server: show.url('localhost') } });
  t.after(() => bridge.stop());
  let desk = sacnDesk({ universe: 1, values: [255, 9], name: 'desk', cid: '31'.repeat(16) });
  t.after(() => desk.stop());
  const page = await openPanel(browser);
  const requests = [];
  page.on('request', (r) => requests.push(new URL(r.url()).pathname));
  await waitTab(page, CALM);

  desk.stop();
  await waitTab(page, DESK_LOST);
  desk = sacnDesk({ universe: 1, values: [255, 9], name: 'desk', cid: '31'.repeat(16) });
  await waitTab(page, CALM);

  show.respond = (req, res) => { res.statusCode = 401; res.end('bad key'); };
  await waitTab(page, KEY_REFUSED);
  show.respond = (req, res) => { res.statusCode = 500; res.end('down'); };
  await waitTab(page, SERVER_ERROR);
  show.respond = (req, res) => res.end();
  await waitTab(page, CALM);
  assert.deepEqual([...new Set(requests)].filter((p) => !p.startsWith('/api/')), [], 'the icon costs no request');

  await bridge.stop();
  await waitTab(page, GONE);
  assert.deepEqual(page.errors, []);
});

test('the show server unreachable, and a port busy', { timeout: 120000 }, async (t) => {
  const held = await holdUdp(6454);
  let freed = false;
  t.after(() => freed || held.release());
  const bridge = await startBridge({ settings: { key: KEY, universe: 1, address: 1, server: `http://127.0.0.1:${await freePort()}` } });
  t.after(() => bridge.stop());
  const desk = sacnDesk({ universe: 1, values: [255, 9], name: 'desk', cid: '32'.repeat(16) });
  t.after(() => desk.stop());
  const page = await openPanel(browser);
  // The busy port is the more pressing: the operator must close the other program.
  await waitTab(page, PORT_BUSY);
  await held.release();
  freed = true;
  await waitTab(page, UNREACHABLE, 30000 * slow);
  assert.deepEqual(page.errors, []);
});
