// During the show, in a real browser with real senders: a desk that stops and starts again, a
// backup desk that takes over from the main one, and the journal that lists both with their times.
import { isolate, panelJSON, slow, startBridge, waitFor } from '../blackbox/lib/bridge.mjs';
import test, { after, afterEach, before } from 'node:test';
import assert from 'node:assert/strict';
import { KEY, closePages, launchBrowser, openPanel, readLine, waitCell, waitLine } from './lib/panel.mjs';
import { dmxnetSender, sacnSender } from '../blackbox/dmx/senders.mjs';
import { startShow } from '../blackbox/uplink/show.mjs';

isolate(import.meta.url);

let browser;
before(async () => { browser = await launchBrowser(); });
afterEach(closePages);
after(() => browser?.close());

const events = async () => (await panelJSON('/api/events')).events;

async function journal(page) {
  if (!(await page.locator('#journal').evaluate((d) => d.open))) await page.locator('#journal-summary').click();
  return page.locator('#journal-list li').allTextContents();
}

test('a desk stopped mid-show: « n’envoie plus rien » with its age, the show holding the last values; back when it starts again', { timeout: 180000 }, async (t) => {
  const show = await startShow();
  t.after(() => show.close());
  const values = [200, 10, 20, 30, 0, 0, 0, 0];
  let sender = dmxnetSender({ universe: 0, values });
  t.after(() => sender.stop());
  const bridge = await startBridge({ settings: { key: KEY, universe: 0, address: 1, server: show.url('localhost') } });
  t.after(() => bridge.stop());
  const page = await openPanel(browser);
  await waitCell(page, 'in', { text: 'Art-Net · à l’instant', cls: 'ok' }, 15000 * slow);
  await waitCell(page, 'out', { text: /^Envoyé /, cls: 'ok' }, 15000 * slow);
  assert.equal(await readLine(page, 'desk-lost'), null);

  await sender.stop();
  const stopped = Date.now();
  const lost = await waitLine(page, 'desk-lost-text',
    /^La console n’envoie plus rien depuis \d+\u00a0s\u00a0: les téléphones gardent les dernières valeurs\.$/, 20000 * slow);
  const seconds = Number(lost.text.match(/depuis (\d+)/)[1]);
  assert.ok(seconds >= 5, `from 5 s on (${lost.text})`);
  assert.match(await page.locator('#desk-lost').textContent(), /Vérifiez que la console est allumée/);
  // The uplink repeats the last frame: the show holds it, and the cell says so.
  await waitCell(page, 'out', { text: /^Dernières valeurs gardées · envoyé /, cls: 'warn' });

  const silent = (await events()).find((e) => e.kind === 'deskSilent');
  assert.ok(silent, 'listed');
  // Its time is the last packet's plus 5 s, whenever it was noticed (dmxnet repeats every 200 ms).
  assert.ok(Math.abs(silent.wall - (stopped + 5000)) < 1500 * slow, `desk lost at ${silent.wall - stopped} ms after the stop`);

  sender = dmxnetSender({ universe: 0, values });
  await waitCell(page, 'in', { text: 'Art-Net · à l’instant', cls: 'ok' }, 15000 * slow);
  await waitFor(async () => (await readLine(page, 'desk-lost')) === null, { what: 'the desk-lost advice gone' });
  await waitCell(page, 'out', { text: /^Envoyé /, cls: 'ok' }, 15000 * slow);
  const kinds = (await events()).map((e) => e.kind);
  assert.ok(kinds.indexOf('deskSilent') < kinds.indexOf('deskBack'), kinds.join());
  const lines = await journal(page);
  assert.ok(lines.slice(0, 2).some((l) => l.includes('La console envoie de nouveau.')), lines.join('\n'));
  assert.ok(lines.some((l) => /^\d\d:\d\d:\d\d La console n’envoie plus rien\u00a0: les téléphones gardent/.test(l)), lines.join('\n'));
  assert.ok(lines.some((l) => l.includes('Le serveur du spectacle a reçu la première trame.')), lines.join('\n'));
  assert.deepEqual(page.errors, []);
});

test('two sACN desks at 150 and 100, the main one stopped: the takeover said and listed; headers whole at 1280 and 390 px', { timeout: 180000 }, async (t) => {
  const bridge = await startBridge({ settings: { key: KEY, universe: 1, address: 1 } });
  t.after(() => bridge.stop());
  const main = sacnSender({ universe: 1, values: [255, 1], dest: '127.0.0.1', priority: 150, sourceName: 'Main desk' });
  t.after(() => main.stop());
  await waitFor(async () => (await bridge.state()).channels[0] === 255, { what: 'the main desk driving' });
  // The backup joins while the main desk drives: it never drives, so nothing is announced.
  const backup = sacnSender({ universe: 1, values: [128, 2], dest: '127.0.0.1', priority: 100, sourceName: 'Backup desk' });
  t.after(() => backup.stop());
  const page = await openPanel(browser);
  await page.locator('#sources-summary').click();
  await waitFor(async () => (await page.locator('#sources-rows tr').count()) === 2, { what: 'both desks listed' });

  // No header breaks inside a word: each word of a header lies on one line.
  const wordsWhole = () => page.evaluate(() => {
    const broken = [];
    for (const th of document.querySelectorAll('#sources-table th')) {
      if (th.getClientRects().length === 0) continue;
      const node = th.firstChild;
      for (const m of node.textContent.matchAll(/[^\s/]+/g)) {
        const r = document.createRange();
        r.setStart(node, m.index);
        r.setEnd(node, m.index + m[0].length);
        const lines = new Set([...r.getClientRects()].map((x) => Math.round(x.top)));
        if (lines.size > 1) broken.push(m[0]);
      }
    }
    // On a phone the headers are the labels before each value: kept on one line.
    for (const td of document.querySelectorAll('#sources-table td')) {
      const before = getComputedStyle(td, '::before');
      if (before.content !== 'none' && before.whiteSpace !== 'nowrap') broken.push('label ' + td.dataset.label);
    }
    return broken;
  });
  assert.deepEqual(await wordsWhole(), [], 'at 1280 px');
  await page.setViewportSize({ width: 390, height: 844 });
  assert.deepEqual(await wordsWhole(), [], 'at 390 px');
  await page.setViewportSize({ width: 1280, height: 900 });
  assert.equal(await readLine(page, 'takeover'), null, 'nothing to announce while the main desk drives');

  await main.stop();
  const stopped = Date.now();
  const said = await waitLine(page, 'takeover',
    /^\d\d:\d\d — «\u00a0Backup desk\u00a0» pilote les canaux à la place de «\u00a0Main desk\u00a0», qui s’est tue\.$/, 20000 * slow);
  await waitFor(async () => (await bridge.state()).channels[0] === 128, { what: 'the backup driving' });
  const list = await events();
  // One event made by the bridge: who drives now, who stopped and why.
  const took = list.filter((e) => e.kind === 'takeover');
  assert.equal(took.length, 1, JSON.stringify(list));
  assert.deepEqual([took[0].source.name, took[0].source.priority, took[0].driving.map((x) => x.name)], ['Backup desk', 100, ['Backup desk']]);
  assert.deepEqual(took[0].stopped.map((x) => [x.name, x.priority, x.reason]), [['Main desk', 150, 'silent']]);
  assert.ok(!list.some((e) => e.kind === 'sourceStopped'), 'no stop of its own');
  // The main desk went at its last packet plus the loss time of 2.5 s; the backup took over then.
  assert.ok(Math.abs(took[0].wall - (stopped + 2500)) < 1000 * slow, `backup took over ${took[0].wall - stopped} ms after the stop`);
  const hhmm = said.text.slice(0, 5);
  const d = new Date(took[0].wall);
  assert.equal(hhmm, `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`);
  const lines = await journal(page);
  assert.ok(lines.some((l) => l.includes('«\u00a0Main desk\u00a0» pilote les canaux (univers 1).')), lines.join('\n'));
  assert.ok(lines.some((l) => l.includes('«\u00a0Backup desk\u00a0» pilote les canaux à la place de «\u00a0Main desk\u00a0», qui s’est tue.')), lines.join('\n'));
  assert.deepEqual(page.errors, []);
});
