// Two ways a local program could try to lock the operator out of the panel, each held for a minute
// while a real browser page keeps polling the state: 64 connections that pipeline requests and
// never read the answers, and 64 silent connections that reconnect as soon as they are dropped.
// Either fills the panel's places; every poll of the page must still be answered, because a
// connection that does not take its answers is dropped after a few seconds, and at the cap a
// newcomer takes the place of the connection that has waited longest, whatever it waits for.
import { isolate, slow, startBridge, sleep, waitFor } from '../blackbox/lib/bridge.mjs';
import test, { after, afterEach, before } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { NO_ANSWER, closePages, launchBrowser, openPanel, readLine, waitCell } from './lib/panel.mjs';

isolate(import.meta.url);

// How long each attack is held; the page polls once a second throughout.
const holdSeconds = Number(process.env.PONT_LOCKOUT_SECONDS) || 60;
const places = 64;
const request = 'GET / HTTP/1.1\r\nHost: 127.0.0.1:6460\r\n\r\n';

let bridge, browser;
before(async () => {
  bridge = await startBridge();
  browser = await launchBrowser();
});
afterEach(closePages);
after(async () => {
  await browser?.close();
  await bridge?.stop();
});

// `count` attacking connections, each opened again as soon as it ends, until stop() is called.
// `onOpen` gives each new connection its behaviour. Counts connections and drops.
function attack(count, onOpen) {
  const stats = { opened: 0, dropped: 0 };
  const live = new Set();
  let running = true;
  const open = () => {
    if (!running) return;
    const socket = net.connect({ port: 6460, host: '127.0.0.1' });
    live.add(socket);
    stats.opened++;
    let timer = null;
    socket.on('error', () => {});
    socket.once('connect', () => { timer = onOpen(socket); });
    socket.once('close', () => {
      clearInterval(timer);
      live.delete(socket);
      if (!running) return;
      stats.dropped++;
      setImmediate(open);
    });
  };
  for (let i = 0; i < count; i++) open();
  return {
    stats,
    stop() {
      running = false;
      for (const s of live) s.destroy();
    },
  };
}

const attacks = [
  {
    name: 'connections that pipeline requests and never read the answers',
    // Each connection reads nothing at all; it keeps sending requests (a few hundred answers, each
    // the whole page, fill both ends' buffers), and a write after the bridge has dropped it fails,
    // which is how it notices and comes back.
    onOpen(socket) {
      socket.pause();
      socket.write(request.repeat(300));
      return setInterval(() => { if (socket.writableLength < 64 * 1024) socket.write(request.repeat(10)); }, 250);
    },
  },
  {
    name: 'silent connections that reconnect as soon as they are dropped',
    onOpen() { return null; },
  },
];

for (const a of attacks) {
  test(`${places} ${a.name}, for ${holdSeconds} s: every poll of the page is answered`, { timeout: (holdSeconds + 120) * 1000 * slow }, async (t) => {
    const page = await openPanel(browser);
    await waitCell(page, 'key', { text: 'Clé à coller', cls: 'warn' });
    let answered = 0;
    const failed = [];
    let counting = false;
    const isPoll = (r) => new URL(r.url()).pathname === '/api/state';
    page.on('requestfinished', async (r) => {
      if (!counting || !isPoll(r)) return;
      const res = await r.response();
      if (res?.status() === 200) answered++;
      else failed.push(`status ${res?.status()}`);
    });
    page.on('requestfailed', (r) => { if (counting && isPoll(r)) failed.push(r.failure()?.errorText ?? 'failed'); });

    const attacker = attack(places, a.onOpen);
    try {
      counting = true;
      const shown = [];
      for (let s = 0; s < holdSeconds; s++) {
        await sleep(1000);
        const line = await readLine(page, 'state-error');
        if (line) shown.push(line);
      }
      counting = false;
      t.diagnostic(`polls answered: ${answered}; connections opened by the attack: ${attacker.stats.opened}, dropped by the bridge: ${attacker.stats.dropped}`);
      assert.deepEqual(failed, [], 'no poll failed');
      assert.ok(!shown.includes(NO_ANSWER), 'the page never said the bridge was gone');
      // The page polls once a second; under a slow build a poll may take longer, but they go on.
      assert.ok(answered >= holdSeconds / 2, `${answered} polls answered in ${holdSeconds} s`);
      // The attack was real: every place was taken, and the bridge kept dropping attackers.
      assert.ok(attacker.stats.opened > places && attacker.stats.dropped > 0, 'the attackers were dropped and came back');
      assert.ok(bridge.running);
    } finally {
      attacker.stop();
    }
    // Once the attack ends, the page goes on as before.
    await sleep(1500);
    await waitFor(async () => (await readLine(page, 'state-error')) === null, { timeout: 10000 * slow, what: 'no error on the page' });
  });
}
