// Ways a local program could try to lock the operator out of the panel, each held for a minute
// (natively; a quarter of it under the sanitizers and Wine) while a real browser page keeps
// polling the state: 64 connections that pipeline requests and never read the answers; 64 silent
// connections that reconnect as soon as they are dropped; and 63 connections that poll the state
// ten times a second beside two loops that keep opening silent connections. Every poll of the page
// must still be answered: connections that have sent no whole request only take one another's
// places, one that asks far more often than the page or has stopped asking makes room first, and a
// request beyond a connection's budget waits its turn. The bridge's CPU time during each attack is
// reported (it is a figure, not a bound).
import { isolate, slow, startBridge, sleep, target, waitFor } from '../blackbox/lib/bridge.mjs';
import test, { after, afterEach, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import net from 'node:net';
import { NO_ANSWER, closePages, launchBrowser, openPanel, readLine, waitCell } from './lib/panel.mjs';

isolate(import.meta.url);

// How long each attack is held; the page polls once a second throughout.
const holdSeconds = Number(process.env.PONT_LOCKOUT_SECONDS) || (slow > 1 || target === 'wine' ? 15 : 60);
const places = 64;
const request = 'GET / HTTP/1.1\r\nHost: 127.0.0.1:6460\r\n\r\n';
const poll = 'GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:6460\r\n\r\n';

// CPU seconds the bridge's process has used (user and system), or null where /proc does not tell.
function cpuSeconds(pid) {
  try {
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return (Number(fields[11]) + Number(fields[12])) / 100;
  } catch {
    return null;
  }
}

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
    name: `${places} connections that pipeline requests and never read the answers`,
    // The places are held, and each connection is answered at the pace of its budget.
    real: (stats) => stats.opened >= places,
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
    name: `${places} silent connections that reconnect as soon as they are dropped`,
    onOpen() { return null; },
  },
  {
    name: '63 keep-alive connections polling the state every 0.1 s beside two loops that keep opening silent connections',
    count: 63,
    onOpen(socket) {
      socket.on('data', () => {});
      return setInterval(() => socket.write(poll), 100);
    },
    also: [[64, () => null], [64, () => null]],
    // A panel opened in the middle of it loads and shows the state too.
    loadDuring: true,
  },
];

for (const a of attacks) {
  test(`${a.name}, for ${holdSeconds} s: every poll of the page is answered`, { timeout: (holdSeconds + 120) * 1000 * slow }, async (t) => {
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

    const attackers = [attack(a.count ?? places, a.onOpen), ...(a.also ?? []).map(([n, f]) => attack(n, f))];
    const cpuBefore = cpuSeconds(bridge.pid);
    const started = Date.now();
    try {
      counting = true;
      const shown = [];
      for (let s = 0; s < holdSeconds; s++) {
        await sleep(1000);
        const line = await readLine(page, 'state-error');
        if (line) shown.push(line);
        if (a.loadDuring && s === Math.floor(holdSeconds / 2)) {
          const late = await openPanel(browser);
          await waitCell(late, 'key', { text: 'Clé à coller', cls: 'warn' }, 10000 * slow);
        }
      }
      counting = false;
      const cpuAfter = cpuSeconds(bridge.pid);
      const cpu = cpuBefore === null || cpuAfter === null ? 'unknown' : `${Math.round((100 * (cpuAfter - cpuBefore)) / ((Date.now() - started) / 1000))} % of a core`;
      const opened = attackers.reduce((n, x) => n + x.stats.opened, 0);
      const dropped = attackers.reduce((n, x) => n + x.stats.dropped, 0);
      t.diagnostic(`polls answered: ${answered}; connections opened by the attack: ${opened}, dropped by the bridge: ${dropped}; the bridge's CPU: ${cpu}`);
      assert.deepEqual(failed, [], 'no poll failed');
      assert.ok(!shown.includes(NO_ANSWER), 'the page never said the bridge was gone');
      // The page polls once a second; under a slow build a poll may take longer, but they go on.
      assert.ok(answered >= holdSeconds / 2, `${answered} polls answered in ${holdSeconds} s`);
      // The attack was real: every place was taken, and the bridge kept dropping attackers.
      const real = a.real ?? ((stats) => stats.opened > places && stats.dropped > 0);
      assert.ok(real({ opened, dropped }), 'the attackers held the places, were dropped and came back');
      assert.ok(bridge.running);
    } finally {
      for (const x of attackers) x.stop();
    }
    // Once the attack ends, the page goes on as before.
    await sleep(1500);
    await waitFor(async () => (await readLine(page, 'state-error')) === null, { timeout: 10000 * slow, what: 'no error on the page' });
  });
}
