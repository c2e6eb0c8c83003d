// The preview of the phones beside the channel strip, in a real browser: a real sACN desk (npm
// sacn) sends a table of frames, the real bridge posts them to a real show server, and the swatch
// shows each posted frame's colour (red, green, blue scaled by the dimmer) with the other channels
// in words; once the desk falls silent the preview says that the frame is held.
import { isolate, startBridge, waitFor } from '../blackbox/lib/bridge.mjs';
import test, { after, afterEach, before } from 'node:test';
import assert from 'node:assert/strict';
import { KEY, closePages, launchBrowser, openPanel } from './lib/panel.mjs';
import { sacnDesk } from '../blackbox/dmx/senders.mjs';
import { startShow } from '../blackbox/uplink/show.mjs';

isolate(import.meta.url);

let browser;
before(async () => { browser = await launchBrowser(); });
afterEach(closePages);
after(() => browser?.close());

const readPreview = (page) => page.evaluate(() => ({
  shown: !document.getElementById('preview').hidden,
  colour: getComputedStyle(document.getElementById('swatch')).backgroundColor,
  light: document.getElementById('preview-light').textContent,
  words: document.getElementById('preview-words').textContent,
  held: !document.getElementById('preview-held').hidden,
}));

// frame (dimmer, red, green, blue, effect, speed, memory, tempo) → what the preview shows.
const frames = [
  { ch: [255, 255, 0, 0, 0, 0, 0, 0], colour: 'rgb(255, 0, 0)', light: 'Intensité 100\u00a0%', words: 'Effet 0 · vitesse 0 · mémoire 0 · tempo 0' },
  { ch: [128, 255, 0, 255, 3, 40, 12, 120], colour: 'rgb(128, 0, 128)', light: 'Intensité 50\u00a0%', words: 'Effet 3 · vitesse 40 · mémoire 3 · tempo 120' },
  { ch: [64, 10, 200, 255, 255, 255, 255, 255], colour: 'rgb(3, 50, 64)', light: 'Intensité 25\u00a0%', words: 'Effet 255 · vitesse 255 · mémoire 63 · tempo 255' },
  { ch: [0, 255, 255, 255, 0, 0, 7, 0], colour: 'rgb(0, 0, 0)', light: 'Noir', words: 'Effet 0 · vitesse 0 · mémoire 1 · tempo 0' },
  { ch: [255, 0, 0, 0, 0, 0, 0, 0], colour: 'rgb(0, 0, 0)', light: 'Noir', words: 'Effet 0 · vitesse 0 · mémoire 0 · tempo 0' },
  { ch: [255, 255, 255, 255, 0, 0, 0, 0], colour: 'rgb(255, 255, 255)', light: 'Intensité 100\u00a0%', words: 'Effet 0 · vitesse 0 · mémoire 0 · tempo 0' },
];

test('the swatch follows each posted frame, with the other channels in words; "held" once the desk is silent', { timeout: 120000 }, async (t) => {
  const show = await startShow();
  t.after(() => show.close());
  const bridge = await startBridge({ settings: { key: KEY, universe: 1, address: 1, server: show.url('localhost') } });
  t.after(() => bridge.stop());
  const desk = sacnDesk({ universe: 1, values: frames[0].ch, name: 'preview desk', cid: '11'.repeat(16) });
  t.after(() => desk.stop());
  const page = await openPanel(browser);

  for (const f of frames) {
    await desk.send(f.ch);
    // The frame has reached the show server, and the page shows it.
    await waitFor(() => show.requests.some((r) => JSON.parse(r.body).ch.join() === f.ch.join()), { what: `posted ${f.ch}` });
    let last;
    await waitFor(async () => {
      last = await readPreview(page);
      return last.colour === f.colour && last.words === f.words;
    }, { what: `swatch ${f.colour}` }).catch(() => assert.fail(`${f.ch}: ${JSON.stringify(last)}`));
    assert.deepEqual(last, { shown: true, colour: f.colour, light: f.light, words: f.words, held: false }, String(f.ch));
  }

  desk.stop();
  const held = await waitFor(async () => {
    const p = await readPreview(page);
    return p.held && p;
  }, { timeout: 20000, what: 'the frame held' });
  assert.equal(held.colour, frames.at(-1).colour, 'the held frame is the last one sent');
  assert.deepEqual(page.errors, []);
});
