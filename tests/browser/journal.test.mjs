// What the journal and the takeover line say, in a real browser with real senders (npm sacn) and
// made-up ones (hand-made E1.31 datagrams): a desk back after silence, a change of universe, a
// flood and a flapping source that leave the account alone, made-up announcements that do not
// take the universe hint, and the desk lost as the setting « Si la console se tait » says it.
import { isolate, panelJSON, slow, sleep, startBridge, waitFor } from '../blackbox/lib/bridge.mjs';
import test, { after, afterEach, before } from 'node:test';
import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import { closePages, launchBrowser, openPanel, readLine, waitLine, waitReception } from './lib/panel.mjs';
import { sacnDesk } from '../blackbox/dmx/senders.mjs';
import { post } from '../blackbox/panel/http.mjs';
import { e131, e131Discovery } from '../blackbox/lib/packets.mjs';

isolate(import.meta.url);

let browser;
before(async () => { browser = await launchBrowser(); });
afterEach(closePages);
after(() => browser?.close());

const q = (name) => `«\u00a0${name}\u00a0»`;
const HHMM = '^\\d\\d:\\d\\d — ';

async function journal(page) {
  if (!(await page.locator('#journal').evaluate((d) => d.open))) await page.locator('#journal-summary').click();
  return page.locator('#journal-list li').allTextContents();
}

// A UDP socket for hand-made datagrams, from one loopback address.
async function udpFrom(address) {
  const sock = dgram.createSocket('udp4');
  await new Promise((r) => sock.bind(0, address, r));
  return { send: (b, port = 5568, to = '127.0.0.1') => new Promise((r) => sock.send(b, port, to, r)), close: () => sock.close() };
}

test('the takeover line says exactly who: a desk back after silence, then a change of universe', { timeout: 180000 * slow }, async (t) => {
  const bridge = await startBridge({ settings: { universe: 1 } });
  t.after(() => bridge.stop());
  const page = await openPanel(browser);
  let main = sacnDesk({ universe: 1, values: [200], name: 'Main desk', cid: 'a1'.repeat(16) });
  t.after(() => main.stop());
  await waitFor(async () => (await bridge.state()).channels[0] === 200, { what: 'the main desk driving' });
  await sleep(1500);
  main.stop();
  await waitFor(async () => (await panelJSON('/api/events')).events.some((e) => e.kind === 'sourceStopped'), { what: 'the desk silent' });
  assert.equal(await readLine(page, 'takeover'), null, 'a desk gone silent is no takeover');
  main = sacnDesk({ universe: 1, values: [201], name: 'Main desk', cid: 'a1'.repeat(16) });
  await waitLine(page, 'takeover', new RegExp(`${HHMM}${q('Main desk')} est revenue et pilote de nouveau les canaux\\.$`), 15000 * slow);

  // Another desk on universe 2; the operator moves the bridge there.
  const other = sacnDesk({ universe: 2, values: [50], name: 'Plateau', cid: 'b2'.repeat(16) });
  t.after(() => other.stop());
  await waitFor(async () => (await panelJSON('/api/sources')).sources.some((s) => s.name === 'Plateau'), { what: 'the other desk heard' });
  assert.equal((await post('/api/config', JSON.stringify({ universe: 2 }))).status, 200);
  await waitLine(page, 'takeover', new RegExp(`${HHMM}${q('Plateau')} pilote les canaux à la place de ${q('Main desk')}, sur un univers que le pont n’écoute plus\\.$`),
    15000 * slow);
  const lines = await journal(page);
  assert.ok(lines.some((l) => new RegExp(`${q('Main desk')} s’est tue \\(dernier paquet à \\d\\d:\\d\\d:\\d\\d\\) et ne pilote plus les canaux\\.`).test(l)),
    lines.join('\n'));
  assert.ok(lines.some((l) => l.includes('Les réglages ont changé\u00a0: univers 2.')), lines.join('\n'));
  assert.deepEqual(page.errors, []);
});

test('a burst of made-up sources and a flapping one leave the settings and the takeover in the journal', { timeout: 180000 * slow }, async (t) => {
  const bridge = await startBridge({ settings: { universe: 1 } });
  t.after(() => bridge.stop());
  const page = await openPanel(browser);
  const main = sacnDesk({ universe: 1, values: [200], name: 'Main desk', priority: 150, cid: 'a1'.repeat(16) });
  t.after(() => main.stop());
  const backup = sacnDesk({ universe: 1, values: [100], name: 'Backup desk', cid: 'b1'.repeat(16) });
  t.after(() => backup.stop());
  await waitFor(async () => (await bridge.state()).channels[0] === 200, { what: 'the main desk driving' });
  assert.equal((await post('/api/config', JSON.stringify({ universe: 1, merge: 'ltp' }))).status, 200);
  main.stop();
  const takeover = new RegExp(`${HHMM}${q('Backup desk')} pilote les canaux à la place de ${q('Main desk')}, qui s’est tue\\.$`);
  await waitLine(page, 'takeover', takeover, 15000 * slow);

  // 60 made-up sources at the backup's priority, each one packet then the end of its stream.
  const fake = await udpFrom('127.0.0.1');
  t.after(() => fake.close());
  for (let i = 0; i < 60; i++) {
    const cid = (0x1000 + i).toString(16).padStart(32, '0');
    await fake.send(e131(1, [9], { cid, name: `Fake ${i}` }));
    await fake.send(e131(1, [9], { cid, name: `Fake ${i}`, sequence: 1, options: 0x40 }));
  }
  // A flapping one: 1.5 s of packets, then 3 s of silence, four times.
  const flapCid = 'f1'.repeat(16);
  let seq = 0;
  for (let k = 0; k < 4; k++) {
    for (let n = 0; n < 8; n++, seq++) {
      await fake.send(e131(1, [5], { cid: flapCid, name: 'Unsteady', sequence: seq }));
      await sleep(200);
    }
    await sleep(3000);
  }
  const { events } = await panelJSON('/api/events');
  const lines = await journal(page);
  const text = lines.join('\n');
  assert.ok(events.length < 20, `a few lines, not one per source (${events.length}):\n${text}`);
  assert.ok(lines.some((l) => l.includes('Les réglages ont changé\u00a0: fusion des sources la dernière modification l’emporte.')), text);
  assert.ok(lines.some((l) => l.includes(`${q('Backup desk')} pilote les canaux à la place de ${q('Main desk')}, qui s’est tue.`)), text);
  assert.ok(lines.some((l) => /60 sources ont piloté les canaux quelques instants chacune en .* \(la dernière\u00a0: «\u00a0Fake 59\u00a0»\)\./.test(l)), text);
  assert.ok(lines.some((l) => /«\u00a0Unsteady\u00a0» s’est tue et est revenue [34] fois en /.test(l)), text);
  assert.match(await readLine(page, 'takeover'), takeover, 'the takeover line still names the real desks');
  assert.deepEqual(page.errors, []);
});

// A made-up source named like the desk announces universe 9 every second, as E1.31 asks every
// 10 s; the real desk announced 2 first: both are named and the fix asks which, the real one
// first. A flood of such announcers does not push the real one out.
test('made-up announcements every second do not take the universe hint', { timeout: 120000 * slow }, async (t) => {
  const bridge = await startBridge({ settings: { universe: 1 } });
  t.after(() => bridge.stop());
  const real = await udpFrom('127.0.0.1');
  const fake = await udpFrom('127.0.0.2');
  t.after(() => { real.close(); fake.close(); });
  await real.send(e131Discovery([2], { cid: '5c'.repeat(16), name: 'Main desk' }));
  const announce = (i) => fake.send(e131Discovery([9], { cid: (0xfa00 + i).toString(16).padStart(32, '0'), name: 'Main desk' }));
  await announce(0);
  const page = await openPanel(browser);
  const want = `Plusieurs sources annoncent des univers en sACN\u00a0: ${q('Main desk')} (127.0.0.1) l’univers 2 et ${q('Main desk')} (127.0.0.2) l’univers 9\u00a0; le pont écoute l’univers 1. Lequel écouter\u00a0?`;
  const r = await waitReception(page, (x) => x.advice?.text === want, 'both offers named');
  assert.equal(r.advice.fix, 'Écouter l’univers 2', 'the one first heard first');
  const buttons = () => page.locator('#advice button:not([hidden])').allTextContents();
  assert.deepEqual(await buttons(), ['Écouter l’univers 2', 'Écouter l’univers 9']);
  for (let s = 0; s < 5; s++) {
    for (let i = 0; i < 16; i++) await announce(i);
    await sleep(1000);
  }
  const src = await panelJSON('/api/sources');
  assert.equal(src.offered[0].address, '127.0.0.1', 'the real desk kept, and first');
  assert.deepEqual(src.offered[0].universes, [2]);
  const after = await waitReception(page, (x) => x.advice, 'the hint');
  assert.equal(after.advice.fix, 'Écouter l’univers 2');
  assert.deepEqual(await buttons(), ['Écouter l’univers 2', 'Écouter l’univers 9']);
  await page.getByRole('button', { name: 'Écouter l’univers 2' }).click();
  await waitFor(async () => (await bridge.state()).universe === 2, { what: 'the universe the operator chose' });
  assert.deepEqual(page.errors, []);
});

test('the desk lost, as the setting « Si la console se tait » says it, and a change of that setting', { timeout: 90000 * slow }, async (t) => {
  const bridge = await startBridge({ settings: { universe: 1, address: 1, silence: 'black', silenceSeconds: 2 } });
  t.after(() => bridge.stop());
  const desk = sacnDesk({ universe: 1, values: [255, 9], name: 'desk', cid: '3c'.repeat(16) });
  t.after(() => desk.stop());
  await waitFor(async () => (await bridge.state()).channels[0] === 255, { what: 'the desk driving' });
  const page = await openPanel(browser);
  desk.stop();
  await waitLine(page, 'desk-lost-text', /^La console n’envoie plus rien depuis \d+\u00a0s\u00a0: les téléphones passent au noir au bout de 2\u00a0s\.$/, 20000 * slow);
  assert.equal((await post('/api/config', JSON.stringify({ universe: 1, silence: 'fade', silenceSeconds: 20 }))).status, 200);
  await waitFor(async () => {
    const lines = await journal(page);
    return ['La console n’envoie plus rien\u00a0: les téléphones passent au noir au bout de 2\u00a0s.',
      'La console s’est tue depuis 2\u00a0s\u00a0: les téléphones passent au noir.',
      'Les réglages ont changé\u00a0: si la console se tait fondu au noir, délai 20\u00a0s.'].every((want) => lines.some((l) => l.includes(want)));
  }, { timeout: 10000 * slow, what: 'the journal lines' });
  // The advice follows the setting in force.
  await waitLine(page, 'desk-lost-text', /^La console n’envoie plus rien depuis \d+\u00a0s\u00a0: les téléphones font un fondu au noir en 20\u00a0s\.$/, 10000 * slow);
  assert.deepEqual(page.errors, []);
});

test('the journal\'s ages go on while its events are not asked again; an event added shows within about two polls', { timeout: 90000 * slow }, async (t) => {
  const bridge = await startBridge({ settings: { universe: 1, address: 1 } });
  t.after(() => bridge.stop());
  let eventsAsked = 0;
  const page = await openPanel(browser, {
    beforeLoad: (p) => p.on('request', (r) => { if (new URL(r.url()).pathname === '/api/events') eventsAsked++; }),
  });
  const AGE = /^\d\d:\d\d:\d\d Le pont a démarré\. il y a (\d+)\u00a0s$/;
  const startAge = async () => Number((await journal(page)).at(-1).match(AGE)?.[1] ?? -1);
  await waitFor(async () => (await startAge()) >= 3, { timeout: 20000 * slow, what: 'the start a few seconds ago' });
  const [age, asked] = [await startAge(), eventsAsked];
  await sleep(3500);
  const later = await startAge();
  assert.ok(later >= age + 2, `the start read ${age} s, then ${later} s`);
  assert.equal(eventsAsked, asked, 'the events were not asked again');

  // Saved by another client: the page learns of it from the sources document's version alone.
  assert.equal((await post('/api/config', JSON.stringify({ universe: 1, address: 5 }))).status, 200);
  await waitFor(async () => (await journal(page)).some((l) => l.includes('Les réglages ont changé\u00a0: adresse de départ 5.')),
    { timeout: 3000 * slow, interval: 100, what: 'the change in the journal' });
  assert.ok(eventsAsked > asked, 'the events asked again');
  assert.deepEqual(page.errors, []);
});
