// What the panel tells the operator about the DMX it receives, in a real browser with real senders:
// a desk on the wrong universe and the one-click fix, the protocol label following the latest
// packets, two sACN desks at one priority and at two, nothing received at all, and a bridge that
// stops answering and comes back with the page left open. An accessibility checker runs on each.
import { isolate, startBridge, waitFor } from '../blackbox/lib/bridge.mjs';
import test, { after, afterEach, before } from 'node:test';
import assert from 'node:assert/strict';
import {
  DOT, KEY, NO_ANSWER, accessibilityViolations, addLocalAddresses, closePages, launchBrowser, openPanel, readCell,
  readChannels, readReception, waitCell, waitLine, waitReception,
} from './lib/panel.mjs';
import { dmxnetSender, sacnDesk } from '../blackbox/dmx/senders.mjs';
import { startShow } from '../blackbox/uplink/show.mjs';
import { olaRig } from '../blackbox/dmx/ola.mjs';
import { e131Discovery } from '../blackbox/lib/packets.mjs';
import dgram from 'node:dgram';

isolate(import.meta.url);

let browser;
before(async () => {
  addLocalAddresses();
  browser = await launchBrowser();
});
afterEach(closePages);
after(() => browser?.close());

async function withBridge(settings, fn) {
  const stops = [];
  const bridge = await startBridge({ settings });
  try {
    return await fn(bridge, stops);
  } finally {
    for (const s of stops.reverse()) await s();
    await bridge.stop();
  }
}

const values = (page) => readChannels(page).then((cs) => cs.map((c) => Number(c.value)));

test('a desk on universe 0, the bridge on 1: one sentence, one click, DMX flows', { timeout: 150000 }, async () => {
  const show = await startShow();
  await withBridge({ key: KEY, universe: 1, server: show.url('localhost') }, async (bridge, stops) => {
    const desk = dmxnetSender({ universe: 0, values: [200, 10, 20, 30, 40, 50, 60, 70] });
    stops.push(() => show.close(), () => desk.stop());
    const page = await openPanel(browser);
    const r = await waitReception(page, (x) => x.advice, 'the wrong-universe sentence');
    assert.deepEqual(r.advice, { text: 'La console envoie l’univers 0, le pont écoute l’univers 1.', fix: 'Écouter l’univers 0' });
    assert.deepEqual(await readCell(page, 'in'), { text: 'En attente de la console', cls: 'warn', colour: DOT.warn });
    assert.deepEqual(await readCell(page, 'out'), { text: 'En attente de la console', cls: 'warn', colour: DOT.warn });
    // The details: the desk, ignored as another universe; the counters.
    await page.locator('#sources summary').click();
    const open = await waitReception(page, (x) => x.rows.length === 1, 'one source row');
    assert.equal(open.rows[0].Protocole, 'Art-Net');
    assert.equal(open.rows[0].Source, '127.0.0.1');
    assert.equal(open.rows[0].Univers, '0');
    assert.equal(open.rows[0]['Priorité'], '—');
    assert.equal(open.rows[0]['Rôle'], 'Autre univers');
    assert.match(open.counts, /^Reçus depuis le démarrage\u00a0: Art-Net \d+\u00a0paquets? · sACN 0\u00a0paquet$/);
    assert.deepEqual(await accessibilityViolations(page), []);

    const posts = [];
    page.on('request', (q) => { if (new URL(q.url()).pathname === '/api/config') posts.push({ headers: q.headers(), body: q.postData() }); });
    await page.getByRole('button', { name: 'Écouter l’univers 0' }).click();
    await waitCell(page, 'in', { text: 'Art-Net · à l’instant', cls: 'ok' });
    await waitFor(async () => (await values(page))[0] === 200, { what: 'the desk\'s values in the strip' });
    await waitCell(page, 'out', { text: /^Envoyé/, cls: 'ok' });
    assert.equal(posts.length, 1);
    assert.equal(posts[0].headers['x-tl'], '1');
    assert.deepEqual(JSON.parse(posts[0].body), { key: '', universe: 0, address: 1, server: show.url('localhost'), merge: 'htp', silence: 'hold', silenceSeconds: 5 });
    const s = await bridge.state();
    assert.deepEqual([s.universe, s.configured], [0, true], 'only the universe changed');
    await waitFor(async () => (await page.locator('#universe').inputValue()) === '0', { what: 'the form showing the new universe' });
    assert.equal((await readReception(page)).advice, null);
    assert.deepEqual(page.errors, []);
  });
});

test('OLA on universe 2, the bridge on 1: the fix; then OLA\'s E1.31 on that universe and the label following', { timeout: 180000 }, async () => {
  // OLA universe 18 goes out as Art-Net Port-Address 2 (net 0, subnet 0, 18 % 16), OLA universe 2
  // as E1.31 universe 2 (multicast). olad sends once per change: the test keeps changing slot 10.
  const rig = await olaRig({ artnet: [18], e131: [2] });
  let feeding = null;
  const feed = (universe, first) => {
    clearInterval(feeding);
    let n = 0;
    feeding = setInterval(() => rig.set(universe, [first, 2, 3, 4, 5, 6, 7, 8, 9, n++ % 256]), 300);
  };
  try {
    await withBridge({ key: '', universe: 1 }, async () => {
      const page = await openPanel(browser);
      feed(18, 180);
      const r = await waitReception(page, (x) => x.advice, 'the wrong-universe sentence');
      assert.deepEqual(r.advice, { text: 'La console envoie l’univers 2, le pont écoute l’univers 1.', fix: 'Écouter l’univers 2' });
      await page.getByRole('button', { name: 'Écouter l’univers 2' }).click();
      await waitCell(page, 'in', { text: 'Art-Net · à l’instant', cls: 'ok' });
      await waitFor(async () => (await values(page))[0] === 180, { what: 'OLA\'s Art-Net values' });
      await page.locator('#sources summary').click();
      const art = await waitReception(page, (x) => x.rows.length === 1 && x.rows[0].Univers === '2', 'OLA in the details');
      assert.deepEqual([art.rows[0].Protocole, art.rows[0].Source, art.rows[0]['Rôle']], ['Art-Net', rig.olaIP, 'Pilote les canaux']);

      feed(2, 90);
      await waitCell(page, 'in', { text: 'sACN · à l’instant', cls: 'ok' }, 20000);
      await waitFor(async () => (await values(page))[0] === 90, { what: 'OLA\'s E1.31 values' });
      const sacn = await waitReception(page, (x) => x.rows.some((row) => row.Protocole === 'sACN'), 'OLA\'s E1.31 source');
      const row = sacn.rows.find((x) => x.Protocole === 'sACN');
      assert.deepEqual([row.Source, row.Univers, row['Rôle']], [`«\u00a0OLA Server\u00a0» · ${rig.olaIP}`, '2', 'Pilote les canaux']);
      assert.deepEqual(await accessibilityViolations(page), []);
      assert.deepEqual(page.errors, []);
    });
  } finally {
    clearInterval(feeding);
    await rig.close();
  }
});

// npm sacn 4.6.2 sends no universe discovery (nor does OLA 0.10.9, whose "draft_discovery" is the
// draft protocol's): the desk's pages are sent by hand beside its data, every second, as a desk
// sends them every 10 s.
test('a multicast sACN desk on universe 2, the bridge on 1: named from its universe discovery, one click, DMX flows', { timeout: 150000 }, () =>
  withBridge({ key: '', universe: 1 }, async (bridge, stops) => {
    const cid = '5c'.repeat(16);
    const desk = sacnDesk({ universe: 2, values: [77, 66], name: 'Main desk', cid, dest: null });
    const announcer = dgram.createSocket('udp4');
    const page0 = e131Discovery([2], { cid, name: 'Main desk' });
    const announce = setInterval(() => announcer.send(page0, 5568, '239.255.250.214'), 1000);
    announcer.send(page0, 5568, '239.255.250.214');
    stops.push(() => desk.stop(), () => { clearInterval(announce); announcer.close(); });
    const page = await openPanel(browser);
    const r = await waitReception(page, (x) => x.advice, 'the named wrong-universe sentence');
    assert.deepEqual(r.advice, {
      text: 'La console «\u00a0Main desk\u00a0» envoie l’univers 2 en sACN, le pont écoute l’univers 1.',
      fix: 'Écouter l’univers 2',
    });
    // The bridge hears nothing of the desk's data (group 2 is not joined), only its discovery.
    assert.equal((await bridge.state()).sacn, 0);
    const src = await page.evaluate(() => fetch('/api/sources').then((x) => x.json()));
    assert.deepEqual(src.offered.map((o) => [o.name, o.cid, o.universes]), [['Main desk', '5c5c5c5c-5c5c-5c5c-5c5c-5c5c5c5c5c5c', [2]]]);
    await page.locator('#sources summary').click();
    assert.equal(await page.locator('#offered').textContent(), 'Univers annoncés en sACN\u00a0: «\u00a0Main desk\u00a0» (127.0.0.1)\u00a0: 2');
    assert.deepEqual(await accessibilityViolations(page), []);
    await page.getByRole('button', { name: 'Écouter l’univers 2' }).click();
    // The receiver joins group 2 at once: the desk's multicast drives.
    await waitCell(page, 'in', { text: 'sACN · à l’instant', cls: 'ok' });
    await waitFor(async () => (await values(page))[0] === 77, { what: 'the desk\'s values in the strip' });
    assert.equal((await readReception(page)).advice, null);
    // A malformed page (its list unsorted) is dropped and counted in the details.
    announcer.send(e131Discovery([3, 2], { cid, name: 'Main desk' }), 5568, '239.255.250.214');
    await waitReception(page, (x) => x.counts.endsWith(' · découverte sACN mal formée\u00a0: 1\u00a0paquet'), 'the malformed page counted');
    assert.deepEqual((await page.evaluate(() => fetch('/api/sources').then((x) => x.json()))).offered[0].universes, [2]);
    assert.deepEqual(page.errors, []);
  }));

test('Art-Net, then sACN: the label follows the latest packets', { timeout: 150000 }, () =>
  withBridge({ key: KEY, universe: 1 }, async (bridge, stops) => {
    const page = await openPanel(browser);
    const artnet = dmxnetSender({ universe: 1, values: [11, 12] });
    stops.push(() => artnet.stop());
    await waitCell(page, 'in', { text: 'Art-Net · à l’instant', cls: 'ok' });
    await artnet.stop();
    const desk = sacnDesk({ universe: 1, values: [99, 98], name: 'Console sACN', cid: 'c1'.repeat(16) });
    stops.push(() => desk.stop());
    await waitCell(page, 'in', { text: 'sACN · à l’instant', cls: 'ok' });
    // Both at once: Art-Net ranks at sACN's default priority, so the two are merged.
    const again = dmxnetSender({ universe: 1, values: [11, 12, 150] });
    stops.push(() => again.stop());
    const both = await waitCell(page, 'in', { text: /^(Art-Net|sACN) · 2\u00a0sources · à l’instant$/, cls: 'ok' });
    assert.equal(both.colour, DOT.ok);
    const r = await waitReception(page, (x) => x.merged, 'the merged line');
    assert.match(r.merged, /^Sources fusionnées sur l’univers 1\u00a0: .* et .*\. Sur chaque canal, la plus haute valeur l’emporte\.$/);
    assert.ok(r.merged.includes('«\u00a0Console sACN\u00a0» (127.0.0.1)') && r.merged.includes('Art-Net de 127.0.0.1'), r.merged);
    assert.equal(r.advice, null, 'no warning: merging is no fault');
    await waitFor(async () => (await values(page)).slice(0, 3).join() === '99,98,150', { what: 'the highest of each channel' });
    assert.deepEqual(page.errors, []);
  }));

test('two sACN desks at one priority: named and merged, never alternating; at two priorities: the backup shown as ignored, no error', { timeout: 150000 }, () =>
  // No key: the uplink stays quiet, so that the error line can only speak of the reception.
  withBridge({ key: '', universe: 3 }, async (bridge, stops) => {
    const page = await openPanel(browser);
    const a = sacnDesk({ universe: 3, values: [10], name: 'Regie', cid: 'a1'.repeat(16), priority: 100 });
    // Half a period later, so that either desk's packet may be the latest when the page asks.
    await new Promise((r) => setTimeout(r, 100));
    const b = sacnDesk({ universe: 3, values: [20], name: 'Plateau', cid: 'b2'.repeat(16), priority: 100 });
    stops.push(() => a.stop(), () => b.stop());
    await waitCell(page, 'in', { text: 'sACN · 2\u00a0sources · à l’instant', cls: 'ok' });
    const same = await waitReception(page, (x) => x.merged, 'the merged line');
    assert.match(same.merged, /^Sources fusionnées sur l’univers 3\u00a0: «\u00a0(Regie|Plateau)\u00a0» \(127\.0\.0\.1\) et «\u00a0(Regie|Plateau)\u00a0» \(127\.0\.0\.1\)\. Sur chaque canal, la plus haute valeur l’emporte\.$/);
    assert.equal(same.advice, null);
    // The strip shows the higher of the two, whichever desk sent last. The page's own polls come
    // every 1000 ms, a multiple of the desks' period: extra polls at other moments.
    const seen = new Set();
    for (let i = 0; i < 15; i++) {
      await page.evaluate(() => tick()); // eslint-disable-line no-undef
      seen.add((await values(page))[0]);
      await new Promise((r) => setTimeout(r, 77));
    }
    assert.deepEqual([...seen], [20], 'the highest value, never the other desk\'s');
    assert.deepEqual(await accessibilityViolations(page), []);

    // The second desk becomes a backup at a lower priority.
    await b.stop();
    const backup = sacnDesk({ universe: 3, values: [20], name: 'Plateau', cid: 'b2'.repeat(16), priority: 50 });
    stops.push(() => backup.stop());
    await page.locator('#sources summary').click();
    const ranked = await waitReception(page, (x) => !x.advice && !x.merged && x.rows.length === 2 && x.rows.some((r) => r['Priorité'] === '50'),
      'the backup at 50, no sentence');
    assert.equal((await readCell(page, 'in')).text, 'sACN · à l’instant', 'the backup is not counted');
    const roles = Object.fromEntries(ranked.rows.map((r) => [r.Source, [r['Priorité'], r['Rôle']]]));
    assert.deepEqual(roles, { '«\u00a0Regie\u00a0» · 127.0.0.1': ['100', 'Pilote les canaux'], '«\u00a0Plateau\u00a0» · 127.0.0.1': ['50', 'Ignorée\u00a0: priorité plus basse'] });
    await waitFor(async () => (await values(page))[0] === 10, { what: 'the main desk alone' });
    assert.equal((await readCell(page, 'in')).cls, 'ok', 'an ignored backup is no error');
    assert.equal(await page.locator('#state-error').isVisible(), false);
    assert.deepEqual(await accessibilityViolations(page), []);
    assert.deepEqual(page.errors, []);
  }));

test('nothing received for 10 s: what to check, in order; gone with the first packet', { timeout: 150000 }, () =>
  withBridge({ key: KEY, universe: 2 }, async (bridge, stops) => {
    const page = await openPanel(browser);
    await waitCell(page, 'in', { text: 'En attente de la console' });
    const { ips } = await bridge.state();
    assert.equal((await readReception(page)).quiet, null, 'no hint in the first seconds');
    const r = await waitReception(page, (x) => x.quiet, 'the hint', 40000);
    assert.equal(r.quiet, 'Rien n’arrive de la console lumière. Vérifiez, dans l’ordre : ' +
      `que la sortie Art-Net ou sACN de la console est activée et envoie vers une de ces adresses : ${ips.join(' · ')} ; ` +
      'que la console envoie l’univers 2, celui des réglages ci-dessous ; ' +
      'sous Windows, le pare-feu : autorisez « Tavrin\'s Dizur · Veve VID » pour le type de réseau de la console lumière (privé ou public). ' +
      'Sur un compte standard, un administrateur doit l’accepter une fois.');
    const { uptime } = await page.evaluate(() => fetch('/api/sources').then((x) => x.json()));
    assert.ok(uptime >= 10, `shown after ${uptime} s`);
    assert.deepEqual(await accessibilityViolations(page), []);
    const desk = dmxnetSender({ universe: 2, values: [1] });
    stops.push(() => desk.stop());
    await waitCell(page, 'in', { text: 'Art-Net · à l’instant', cls: 'ok' });
    assert.equal((await readReception(page)).quiet, null);
    assert.deepEqual(page.errors, []);
  }));

test('the bridge stops with the page open: every cell grey, bars faded, ages stopped; it comes back by itself', { timeout: 180000 }, async () => {
  const show = await startShow();
  const desk = dmxnetSender({ universe: 0, values: [255, 128, 64, 0, 0, 0, 0, 0] });
  const settings = { key: KEY, universe: 0, server: show.url('localhost') };
  let bridge = await startBridge({ settings });
  try {
    const page = await openPanel(browser);
    await waitCell(page, 'in', { text: 'Art-Net · à l’instant', cls: 'ok' });
    await waitCell(page, 'out', { text: /^Envoyé/, cls: 'ok' });
    await bridge.stop();
    await waitLine(page, 'state-error', NO_ANSWER);
    const grey = { cls: 'none', colour: DOT.none };
    const cells = {};
    for (const c of ['key', 'in', 'out']) {
      const cell = await readCell(page, c);
      assert.deepEqual({ cls: cell.cls, colour: cell.colour }, grey, `${c} cell grey`);
      cells[c] = cell.text;
    }
    const look = await page.evaluate(() => ({
      text: getComputedStyle(document.querySelector('#cell-in .cell-value')).color,
      bars: [...document.querySelectorAll('#channels .bar')].map((b) => getComputedStyle(b).opacity),
      glow: getComputedStyle(document.getElementById('in-dot')).boxShadow,
    }));
    assert.equal(look.text, 'rgb(161, 161, 170)', 'the status texts in the secondary colour');
    assert.deepEqual(look.bars.slice(0, 3), ['0.25', '0.25', '0.25'], 'the lit bars fade');
    assert.equal(look.glow, 'none');
    assert.equal((await readReception(page)).advice, null);
    // The ages stop: the texts do not move on while nobody answers.
    await new Promise((r) => setTimeout(r, 3000));
    for (const c of ['key', 'in', 'out']) assert.equal((await readCell(page, c)).text, cells[c], `${c} text unchanged`);
    assert.deepEqual(await accessibilityViolations(page), []);

    bridge = await startBridge({ settings });
    await waitCell(page, 'in', { text: 'Art-Net · à l’instant', cls: 'ok' }, 30000);
    await waitCell(page, 'key', { cls: 'ok' });
    await waitCell(page, 'out', { text: /^Envoyé/, cls: 'ok' }, 30000);
    assert.equal(await page.locator('#state-error').isVisible(), false);
    const bars = await page.evaluate(() => [...document.querySelectorAll('#channels .bar')].map((b) => getComputedStyle(b).opacity));
    assert.deepEqual(bars, ['1', '1', '1', '0', '0', '0', '0', '0']);
    assert.deepEqual(page.errors, []);
  } finally {
    await bridge.stop();
    await desk.stop();
    await show.close();
  }
});
