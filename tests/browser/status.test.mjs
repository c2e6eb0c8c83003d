// The "État" card in a real browser, fed by the real bridge in real states: no key, a key, Art-Net
// from a real sender and its end, the Art-Net port held by another program, a show server that
// refuses the frames; then the age and cell rules, evaluated in the page itself.
import { isolate, panelJSON, slow, startBridge } from '../blackbox/lib/bridge.mjs';
import test, { after, afterEach, before } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import {
  DOT, KEY, KEY_MASK, NAMES, closePages, holdUdp, launchBrowser, openPanel, readCell, readChannels, readLine, shown,
  waitCell, waitLine,
} from './lib/panel.mjs';
import { dmxnetSender } from '../blackbox/dmx/senders.mjs';
import { startShow } from '../blackbox/uplink/show.mjs';
import { waitFor } from '../blackbox/lib/bridge.mjs';

isolate(import.meta.url);

const { Sender } = createRequire(import.meta.url)('sacn');

let browser;
before(async () => { browser = await launchBrowser(); });
afterEach(closePages);
after(() => browser?.close());

// Runs fn with a bridge, stopped when the test ends.
async function withBridge(t, settings, fn) {
  const bridge = await startBridge({ settings });
  t.after(() => bridge.stop());
  return fn(bridge);
}

test('no key: amber "Clé à coller"; nothing received, the uplink waits for the key', { timeout: 90000 }, (t) =>
  withBridge(t, { key: '' }, async () => {
    const page = await openPanel(browser);
    assert.deepEqual(await waitCell(page, 'key', { text: 'Clé à coller' }), { text: 'Clé à coller', cls: 'warn', colour: DOT.warn });
    assert.deepEqual(await readCell(page, 'in'), { text: 'En attente de la console', cls: 'warn', colour: DOT.warn });
    assert.deepEqual(await readCell(page, 'out'), { text: 'En attente de la clé', cls: 'warn', colour: DOT.warn });
    assert.equal(await readLine(page, 'state-error'), null);
    assert.deepEqual(page.errors, []);
  }));

test('a valid key: green, shown masked', { timeout: 90000 }, (t) =>
  withBridge(t, { key: KEY }, async () => {
    const page = await openPanel(browser);
    assert.deepEqual(await waitCell(page, 'key', { text: `Clé ${KEY_MASK}` }), { text: `Clé ${KEY_MASK}`, cls: 'ok', colour: DOT.ok });
    assert.ok(!(await page.content()).includes(KEY), 'the full key is nowhere in the page');
  }));

test('Art-Net from a real sender: green "Art-Net · à l’instant", the channel strip, amber once it stops', { timeout: 120000 }, async (t) => {
  const show = await startShow();
  t.after(() => show.close());
  const values = [255, 128, 1, 0, 64, 200, 4, 90];
  const sender = dmxnetSender({ universe: 0, values });
  t.after(() => sender.stop());
  await withBridge(t, { key: KEY, universe: 0, address: 1, server: show.url('localhost') }, async () => {
    const page = await openPanel(browser);
    assert.deepEqual(await waitCell(page, 'in', { text: 'Art-Net · à l’instant', cls: 'ok' }),
      { text: 'Art-Net · à l’instant', cls: 'ok', colour: DOT.ok });

    await waitFor(async () => (await readChannels(page)).map((c) => c.value).join() === values.join(),
      { timeout: 10000, what: 'the sent values in the channel strip' });
    // width = round(v / 2.55) % of the tile; a 0 hides the bar altogether.
    const widths = [100, 50, 0, 0, 25, 78, 2, 35];
    const strip = await readChannels(page);
    strip.forEach((c, i) => {
      assert.equal(c.name, NAMES[i]);
      assert.ok(c.bold, `${c.name} value in bold`);
      assert.equal(c.width, `${widths[i]}%`, `${c.name} bar width`);
      assert.ok(Math.abs(c.share - widths[i]) <= 1, `${c.name} bar covers ${c.share}% of its tile`);
      assert.equal(c.height, 4);
      assert.equal(c.colour, 'rgb(124, 58, 237)');
      assert.equal(c.opacity, values[i] === 0 ? '0' : '1', `${c.name} bar opacity`);
    });

    // The show server accepts: the uplink cell turns green.
    await waitCell(page, 'out', { text: 'Envoyé à l’instant', cls: 'ok' });
    assert.ok(show.requests.some((f) => f.method === 'POST'), 'the show server received frames');

    await sender.stop();
    const idle = await waitCell(page, 'in', { cls: 'warn' }, 20000);
    assert.match(idle.text, /^Art-Net · il y a \d+\u00a0s$/);
    assert.ok(Number(idle.text.match(/(\d+)\u00a0s$/)[1]) >= 5, `amber only from 5 s on (${idle.text})`);
    assert.equal(idle.colour, DOT.warn);
    assert.deepEqual(page.errors, []);
  });
});

test('port 6454 held by another program: red "Port occupé" and the reason; fresh sACN makes the dot green', { timeout: 120000 }, async (t) => {
  const held = await holdUdp(6454);
  t.after(() => held.release());
  let sacn;
  t.after(() => sacn?.close());
  await withBridge(t, { key: KEY, universe: 1 }, async (bridge) => {
    const page = await openPanel(browser);
    assert.deepEqual(await waitCell(page, 'in', { text: 'Port occupé' }), { text: 'Port occupé', cls: 'bad', colour: DOT.bad });
    const { listenError } = await bridge.state();
    assert.notEqual(listenError, '');
    await waitLine(page, 'state-error', shown(listenError));

    sacn = new Sender({
      universe: 1, useUnicastDestination: '127.0.0.1', minRefreshRate: 5,
      defaultPacketOptions: { sourceName: 'pont browser test', useRawDmxValues: true },
    });
    await sacn.send({ payload: { 1: 200, 2: 100 } });
    assert.equal((await waitCell(page, 'in', { text: 'Port occupé', cls: 'ok' })).colour, DOT.ok);
    assert.equal(await readLine(page, 'state-error'), shown(listenError));
  });
});

// The show server refuses, with one status and then another: a refused key (401, 403) turns
// « Spectacle » red with the advice to send the key again; any other status keeps the key's cell and
// only says "Erreur". The server's reason stays in the error line, and the journal lists each.
test('a show server that refuses the frames: 403 and 401 say « Clé refusée » with advice, 500 only "Erreur"', { timeout: 120000 }, async (t) => {
  let status = 403;
  const show = await startShow({
    respond: (req, res) => {
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(`{"error":"refus ${status}"}`);
    },
  });
  t.after(() => show.close());
  const sender = dmxnetSender({ universe: 0, values: [10, 20, 30, 40, 50, 60, 70, 80] });
  t.after(() => sender.stop());
  await withBridge(t, { key: KEY, universe: 0, server: show.url('localhost') }, async (bridge) => {
    const page = await openPanel(browser);
    const advice = () => page.locator('#key-advice').evaluate((e) => (e.hidden ? null : e.textContent.trim()));
    for (const [s, keyCell] of [[403, ['Clé refusée', 'bad']], [401, ['Clé refusée', 'bad']], [500, [`Clé ${KEY_MASK}`, 'ok']]]) {
      status = s;
      const error = `Le serveur refuse (${s}) : {"error":"refus ${s}"}`;
      await waitFor(async () => (await bridge.state()).error === error, { timeout: 15000 * slow, what: error });
      // The bridge says what the refusal means beside its sentence; the page reads the one and shows the other.
      assert.equal((await panelJSON('/api/sources')).uplink.refusal, s === 500 ? 'other' : 'key');
      assert.deepEqual(await waitCell(page, 'key', { text: keyCell[0], cls: keyCell[1] }),
        { text: keyCell[0], cls: keyCell[1], colour: DOT[keyCell[1]] }, `${s}`);
      assert.deepEqual(await readCell(page, 'out'), { text: 'Erreur', cls: 'bad', colour: DOT.bad });
      // Its bytes in the API; on the page, a no-break space before the colon.
      await waitLine(page, 'state-error', shown(error));
      if (s === 500) {
        assert.equal(await advice(), null);
      } else {
        assert.match(await advice(), /^Le serveur du spectacle refuse cette clé\. Renvoyez-la depuis la console web du spectacle\u00a0:/);
        // The advice first, the server's reason below it.
        const [a, r] = await page.evaluate(() => ['key-advice', 'state-error'].map((id) => document.getElementById(id).getBoundingClientRect().top));
        assert.ok(a < r, 'the reason below the advice');
      }
    }
    assert.ok(!(await page.content()).includes(KEY), 'the full key is nowhere in the page');
    const refusals = (await panelJSON('/api/events')).events.filter((e) => e.kind === 'refused').map((e) => [e.status, e.refusal]);
    assert.deepEqual(refusals, [[403, 'key'], [401, 'key'], [500, 'other']]);
    await page.locator('#journal-summary').click();
    const journal = await page.locator('#journal-list li').allTextContents();
    assert.ok(journal.some((l) => l.includes('refuse les trames (403)\u00a0: la clé est refusée.')), journal.join('\n'));
    assert.ok(journal.some((l) => l.includes('refuse les trames (500).')), journal.join('\n'));
    assert.deepEqual(page.errors, []);
  });
});

test('ages and cell rules, evaluated in the page', { timeout: 90000 }, (t) =>
  withBridge(t, {}, async (bridge) => {
    const page = await openPanel(browser);
    await waitCell(page, 'key', { text: 'Clé à coller' });

    const ages = [[-1, ''], [-0.5, ''], [0, 'à l’instant'], [1.9, 'à l’instant'], [2, 'il y a 2\u00a0s'], [2.5, 'il y a 3\u00a0s'],
      [59.4, 'il y a 59\u00a0s'], [59.5, 'il y a 60\u00a0s'], [60, 'il y a 1\u00a0min'], [89, 'il y a 1\u00a0min'], [90, 'il y a 2\u00a0min'],
      [3600, 'il y a 60\u00a0min']];
    assert.deepEqual(await page.evaluate((a) => a.map(([s]) => ago(s)), ages), ages.map(([, t]) => t)); // eslint-disable-line no-undef

    // Each row: changes to a real state document and to the real sources document of the same poll,
    // and what the page must show for them. The desk's and the uplink's verdicts are the bridge's
    // (the sources document's desk and uplink): the page follows them whatever the ages say. The page
    // renders the store and is read back in the same task, so no poll comes in between.
    const base = { state: await bridge.state(), sources: await panelJSON('/api/sources'), settings: await panelJSON('/api/settings') };
    const desk = (fresh, lost, silentFor) => ({ desk: { fresh, lost, silentFor } });
    const uplink = (fresh, refusal = null) => ({ uplink: { fresh, refusal } });
    const LOST = 'La console n’envoie plus rien depuis 12\u00a0s\u00a0: les téléphones gardent les dernières valeurs.';
    const rows = [
      [{ lastIn: 4.9, artnet: 0, sacn: 7 }, { lastProtocol: 'sacn', ...desk(true, false, 4.9) }, { in: ['ok', 'sACN · il y a 5\u00a0s'], lost: null }],
      [{ lastIn: 5, artnet: 3 }, { lastProtocol: 'artnet', ...desk(false, false, 5) }, { in: ['warn', 'Art-Net · il y a 5\u00a0s'], lost: null }],
      // The universe just changed: the last packet of the old one is young, the new one unheard.
      [{ lastIn: 0.2, artnet: 3 }, { lastProtocol: 'artnet', ...desk(false, false, 0.2) }, { in: ['warn', 'Art-Net · à l’instant'], lost: null }],
      [{ lastIn: 5, artnet: 3, listenError: 'Port pris' }, desk(false, false, 5), { in: ['bad', 'Port occupé'], line: 'Port pris' }],
      [{ lastIn: 0.2, artnet: 0, sacn: 9, listenError: 'Port pris' }, desk(true, false, 0.2), { in: ['ok', 'Port occupé'], line: 'Port pris' }],
      [{ lastIn: -1, listenError: 'Port pris' }, desk(false, false, -1), { in: ['bad', 'Port occupé'], line: 'Port pris' }],
      // No DMX at all for 12 s: lost, the show keeps the last values.
      [{ lastIn: 12, lastOut: 0.5, artnet: 3 }, { ...desk(false, true, 12), ...uplink(true) },
        { lost: LOST, in: ['warn', 'Art-Net · il y a 12\u00a0s'], out: ['warn', 'Dernières valeurs gardées · envoyé à l’instant'] }],
      // The same with the setting « Si la console se tait »: the advice says what it does, the output
      // cell what the uplink posts (the sources document's sent).
      [{ lastIn: 12, lastOut: 0.5, artnet: 3 }, { ...desk(false, true, 12), ...uplink(true), sent: { channels: Array(8).fill(0), silence: 'black', test: false } },
        { lost: 'La console n’envoie plus rien depuis 12\u00a0s\u00a0: les téléphones passent au noir au bout de 8\u00a0s.', out: ['warn', 'Noir · envoyé à l’instant'] },
        { silence: 'black', silenceSeconds: 8 }],
      [{ lastIn: 12, lastOut: 0.5, artnet: 3 }, { ...desk(false, true, 12), ...uplink(true), sent: { channels: [90, 0, 0, 0, 0, 0, 0, 0], silence: 'fade', test: false } },
        { lost: 'La console n’envoie plus rien depuis 12\u00a0s\u00a0: les téléphones font un fondu au noir en 20\u00a0s.', out: ['warn', 'Fondu au noir · envoyé à l’instant'] },
        { silence: 'fade', silenceSeconds: 20 }],
      [{ lastOut: 0.5 }, { ...uplink(true), sent: { channels: [255, 255, 0, 0, 0, 0, 0, 0], silence: null, test: true } },
        { lost: null, out: ['ok', 'Test des téléphones · envoyé à l’instant'] }],
      // The configured universe silent for 12 s while another one still comes: never lost.
      [{ lastIn: 12, lastOut: 0.5, artnet: 3 }, { ...desk(false, false, 0.1), ...uplink(true) },
        { lost: null, out: ['ok', 'Envoyé à l’instant'] }],
      [{ error: 'Refusé <b>401</b> & co', lastOut: 0.5 }, uplink(true, 'other'), { out: ['bad', 'Erreur'], line: 'Refusé <b>401</b> & co', key: ['warn', 'Clé à coller'] }],
      [{ error: 'E', listenError: 'L' }, {}, { out: ['bad', 'Erreur'], line: 'L' }],
      // The refusal's kind, never its sentence, says whether the key is refused; the sentence is shown
      // with a no-break space before « : » and « ? ».
      [{ configured: true, key: 'tlb_ab…wxyz', error: 'Le serveur refuse (401) : qui ?' }, uplink(false, 'key'),
        { key: ['bad', 'Clé refusée'], advice: true, line: 'Le serveur refuse (401)\u00a0: qui\u00a0?' }],
      [{ configured: true, key: 'tlb_ab…wxyz', error: 'Le serveur refuse (401) : non' }, uplink(false, 'other'),
        { key: ['ok', 'Clé tlb_ab…wxyz'], advice: false }],
      [{ configured: true, key: 'tlb_ab…wxyz', error: 'Refus de la clé' }, uplink(false, 'key'), { key: ['bad', 'Clé refusée'], advice: true }],
      [{ lastOut: 3 }, uplink(true), { out: ['ok', 'Envoyé il y a 3\u00a0s'], line: null }],
      [{ lastOut: 5 }, uplink(false), { out: ['warn', 'Envoyé il y a 5\u00a0s'] }],
      [{ lastOut: 125 }, uplink(false), { out: ['warn', 'Envoyé il y a 2\u00a0min'] }],
      // Before the first frame the show took, what the uplink waits for.
      [{ lastOut: -1, configured: false }, {}, { out: ['warn', 'En attente de la clé'] }],
      [{ lastOut: -1, configured: true, lastIn: -1 }, {}, { out: ['warn', 'En attente de la console'] }],
      [{ lastOut: -1, configured: true, lastIn: 0.5, channels: [0, 0, 0, 0, 0, 0, 0, 0] }, {}, { out: ['warn', 'En attente d’une valeur de la console'] }],
      [{ lastOut: -1, configured: true, lastIn: 0.5, channels: [0, 0, 9, 0, 0, 0, 0, 0] }, {}, { out: ['warn', 'Envoi en cours'] }],
      [{ lastOut: -1, configured: true, error: 'Refusé' }, {}, { out: ['bad', 'Erreur'] }],
      [{ configured: true, key: 'tlb_ab…wxyz' }, {}, { key: ['ok', 'Clé tlb_ab…wxyz'], advice: false }],
      [{ configured: false, key: 'abcdef…wxyz' }, {}, { key: ['warn', 'Clé à coller'] }],
      [{ ips: null }, {}, { ips: 'adresse IP de cet ordinateur' }],
      [{ ips: [] }, {}, { ips: 'adresse IP de cet ordinateur' }],
      [{ ips: ['192.168.1.20'] }, {}, { ips: '192.168.1.20' }],
      [{ ips: ['192.168.1.20', '10.0.0.5'] }, {}, { ips: '192.168.1.20 · 10.0.0.5' }],
    ];
    for (const [state, sources, want, settings] of rows) {
      const seen = await page.evaluate((p) => {
        render(p); // eslint-disable-line no-undef
        const cell = (c) => {
          const dot = document.getElementById(c + '-dot');
          return [['ok', 'warn', 'bad'].find((k) => dot.classList.contains(k)), document.getElementById(c + '-text').textContent];
        };
        const line = document.getElementById('state-error');
        const lost = document.getElementById('desk-lost');
        return {
          key: cell('key'), in: cell('in'), out: cell('out'), line: line.hidden ? null : line.textContent,
          ips: document.getElementById('ips').textContent, advice: !document.getElementById('key-advice').hidden,
          lost: lost.hidden ? null : document.getElementById('desk-lost-text').textContent,
        };
      }, { state: { ...base.state, ...state }, sources: { ...base.sources, ...sources }, settings: settings ? { ...base.settings, ...settings } : null });
      for (const [k, v] of Object.entries(want)) assert.deepEqual(seen[k], v, `${JSON.stringify([state, sources])} → ${k}`);
    }
    assert.deepEqual(page.errors, []);
  }));
