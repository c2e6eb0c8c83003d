// The show server flapping for about 30 s between up, down (its port closed: connections refused)
// and slow (answers only after the uplink has given up): each time it is back, the bridge's next
// post arrives promptly, with the newest frame, and lastOut moves again. The panel answers all along.
import { isolate, target, slow, startBridge, sleep, tempDir, waitFor, winePrefix } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import https from 'node:https';
import { test } from 'node:test';
import {
  deliver, freePort, key, makePKI, openDesk, stateWhere as untilState, trustForBridge, unreachable,
} from '../uplink/show.mjs';

// A real HTTPS show server on a fixed port of every loopback address, that can be taken down and
// brought back: each return means new connections and new TLS handshakes for the bridge.
async function flappingShow(port, tls) {
  const show = { requests: [], mode: 'down' };
  const held = new Set();
  const sockets = new Set();
  const server = https.createServer({ key: tls.key, cert: tls.cert }, (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      show.requests.push({ at: Date.now(), mode: show.mode, ch: JSON.parse(Buffer.concat(chunks).toString('utf8')).ch });
      if (show.mode !== 'slow') return res.end();
      // Longer than the uplink's 8 s time-out.
      const h = { res, timer: setTimeout(() => { held.delete(h); res.end(); }, 9500) };
      held.add(h);
    });
  });
  server.keepAliveTimeout = 60000;
  server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });
  server.on('tlsClientError', () => {});  // handshakes cut by a change of mode
  const release = () => {
    for (const h of held) { clearTimeout(h.timer); h.res.end(); }
    held.clear();
  };
  show.set = async (mode) => {
    if (mode === show.mode) return;
    if (mode === 'down') {
      for (const h of held) clearTimeout(h.timer);
      held.clear();
      const closed = new Promise((resolve) => server.close(resolve));
      for (const s of sockets) s.destroy();
      await closed;
    } else if (show.mode === 'down') {
      await new Promise((resolve, reject) => server.once('error', reject).listen(port, '::', resolve));
    }
    // Back up: what it held is answered now.
    if (mode === 'up') release();
    show.mode = mode;
  };
  show.close = () => show.set('down');
  return show;
}

test('a show server flapping between up, down and slow for about 30 s: the bridge is back on it at once every time', async (t) => {
  const dir = tempDir('pont-flap-');
  const pki = makePKI(dir);
  const prefix = target === 'wine' ? winePrefix() : undefined;
  const port = await freePort();
  const show = await flappingShow(port, pki.trusted);
  t.after(() => show.close());
  await show.set('up');
  const bridge = await startBridge({
    settings: { key, universe: 0, address: 1, server: `https://localhost:${port}` },
    wrap: trustForBridge(dir, pki.trusted.caFile, prefix),
    prefix,
  });
  t.after(() => bridge.stop());
  const desk = await openDesk();
  t.after(() => desk.close());

  // The panel is read all along; every read must be answered.
  const panel = { reads: 0, failures: [] };
  let polling = true;
  const poller = (async () => {
    while (polling) {
      try {
        await bridge.state();
        panel.reads++;
      } catch (e) {
        panel.failures.push(e.message);
      }
      await sleep(250);
    }
  })();
  // Also when a check below fails: the loop would otherwise keep the file from ever ending.
  t.after(() => { polling = false; });

  // Generous: the next heartbeat is at most a second away, plus the 125 ms pause.
  const prompt = (target === 'wine' ? 4000 : 2500) * slow;
  // These bounds already allow for Wine. A failure names the last state read.
  const stateWhere = (fn, what, timeout = prompt) => untilState(bridge, fn, { timeout, what, asGiven: true });

  let frame = 0;
  const nextFrame = () => [++frame, 0, 0, 0, 0, 0, 0, 255 - frame];
  // While the server is away the desk moves on: the newest values are what must reach it.
  const moveDesk = async () => {
    const values = nextFrame();
    await deliver(bridge, desk, values);
    return values;
  };

  // Brings the server back and checks that the bridge is back on it. Returns the delay.
  const gaps = [];
  const recovers = async (what, values) => {
    const mark = show.requests.length;
    const back = Date.now();
    await show.set('up');
    await waitFor(() => show.requests.length > mark, { timeout: prompt, interval: 20, what: `${what}: a post after the server is back` });
    const first = show.requests[mark];
    gaps.push(first.at - back);
    assert.deepEqual(first.ch, values, `${what}: the newest frame`);
    // lastOut moves again: the last success is younger than the server's return.
    await stateWhere((s) => s.error === '' && s.lastOut >= 0 && s.lastOut * 1000 <= Date.now() - back + 100,
      `${what}: lastOut after the return`);
    // And a new frame now goes out at once, not at the next heartbeat.
    const now = nextFrame();
    const sent = Date.now();
    await desk.send(now);
    await waitFor(() => show.requests.some((r) => r.at >= sent && r.ch.join() === now.join()),
      { timeout: prompt, interval: 20, what: `${what}: a new frame posted` });
  };

  // Up: frames go out.
  await deliver(bridge, desk, nextFrame());
  // The first post also waits for the bridge's first TLS set-up: a start, not a return.
  await stateWhere((s) => s.lastOut >= 0 && s.error === '', 'a first success', 15000 * slow);

  // Down for 5 s: refused at once, reported as unreachable.
  await show.set('down');
  let values = await moveDesk();
  await stateWhere((s) => s.error === unreachable, 'unreachable while down');
  await sleep(5000);
  await recovers('after down', values);

  // Slow for 10 s: every attempt runs into the time-out.
  await show.set('slow');
  const slowFrom = Date.now();
  values = await moveDesk();
  await stateWhere((s) => s.error === unreachable, 'unreachable while slow', 12000 * slow);
  await sleep(Math.max(0, 10000 - (Date.now() - slowFrom)));
  assert.ok(show.requests.some((r) => r.mode === 'slow'), 'requests reached the slow server');
  values = await moveDesk();
  await recovers('after slow', values);

  // Quick flapping: every change between the three, 700 ms each.
  for (const mode of ['down', 'up', 'slow', 'down', 'slow', 'up', 'down', 'slow', 'up', 'down']) {
    await show.set(mode);
    await sleep(700);
  }
  values = await moveDesk();
  await sleep(1000);
  await recovers('after quick flapping', values);

  polling = false;
  await poller;
  t.diagnostic(`first post after each return: ${gaps.join(', ')} ms; ${show.requests.length} posts; ${panel.reads} panel reads`);
  assert.deepEqual(panel.failures, [], 'the panel answered every read');
  assert.ok(panel.reads > 50);
  assert.ok(bridge.running, 'still running');
});
