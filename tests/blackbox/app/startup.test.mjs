// Start-up: the first bridge opens its panel in the browser; a second start hands over to whatever
// owns the panel's port and ends.
import { isolate, target, slow, startBridge, sleep, waitFor, panelURL, accepts } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import net from 'node:net';
import { test } from 'node:test';

// Wine needs longer to start a process; the behaviour is the same.
const slack = target === 'wine' ? 4000 : 0;
// The browser is opened 400 ms after the start, when the panel listens; a loaded machine adds up to
// 700 ms to that, Wine its own slack to start the browser. The process's own start under Wine, which
// varies by seconds with the machine's load, comes before: there the delay is counted from the
// panel's first answer.
const openedBy = (400 + 700) * slow + slack;

test('a first start opens the panel once, about 400 ms after start, and keeps running', async (t) => {
  const started = Date.now();
  const bridge = await startBridge({ waitPanel: false });
  t.after(() => bridge.stop());
  let listening = null;
  const opened = await waitFor(async () => {
    if (bridge.openedUrls().length > 0) return Date.now();
    if (listening === null && await accepts(6460, '127.0.0.1', 50)) listening = Date.now();
    return false;
  }, { timeout: 10000 + slack, interval: 10, what: 'the browser' });
  const from = target === 'wine' ? listening ?? started : started;
  assert.ok(opened - started >= 350, `opened after ${opened - started} ms, before the 400 ms`);
  assert.ok(opened - from <= openedBy, `opened after ${opened - started} ms (panel answering after ${listening - started} ms), by ${openedBy} ms`);
  await sleep(1500);
  assert.deepEqual(bridge.openedUrls(), [panelURL]);
  assert.ok(bridge.running, 'the bridge keeps running');
  if (target === 'native') assert.deepEqual(bridge.browserSockets(), [0], 'the browser gets none of the bridge\'s sockets');
});

test('a start while something accepts on 127.0.0.1:6460 hands over: browser opened, exit 0, nothing sent', async (t) => {
  const received = [];
  let connections = 0;
  const sockets = [];
  const listener = net.createServer((s) => {
    connections++;
    sockets.push(s);
    s.on('data', (d) => received.push(d));
  });
  await new Promise((r) => listener.listen(6460, '127.0.0.1', r));
  t.after(() => {
    listener.close();
    for (const s of sockets) s.destroy();
  });
  const started = Date.now();
  const bridge = await startBridge({ waitPanel: false });
  t.after(() => bridge.stop());
  const code = await Promise.race([bridge.exited, sleep((1000 + slack) * slow).then(() => 'still running')]);
  assert.equal(code, 0);
  assert.ok(Date.now() - started < (1000 + slack) * slow);
  await waitFor(() => bridge.openedUrls().length > 0, { timeout: 5000, what: 'the browser' });
  await sleep(300);
  assert.deepEqual(bridge.openedUrls(), [panelURL]);
  assert.equal(connections, 1, 'one probe connection');
  assert.equal(Buffer.concat(received).length, 0, 'the probe sends no byte');
});

test('the settings file is read at start; without one the bridge runs on its defaults', async () => {
  const cases = [
    { name: 'no file', want: { universe: 0, address: 1, server: 'https://show.tavrinslight.invalid', configured: false } },
    {
      name: 'a file of the bridge',
      settings: { key: 'tlb_abcdefghijklmnop', universe: 7, address: 3, server: 'http://localhost:9' },
      want: { universe: 7, address: 3, server: 'http://localhost:9', configured: true },
    },
    {
      name: 'a hand-edited file: capitalised name, address 0',
      settingsRaw: '{"Universe": 12, "address": 0}',
      want: { universe: 12, address: 1, server: 'https://show.tavrinslight.invalid', configured: false },
    },
    { name: 'a byte-order mark', settingsRaw: '\ufeff{"universe": 12}', want: { universe: 0, address: 1, configured: false } },
  ];
  for (const c of cases) {
    const bridge = await startBridge({ settings: c.settings, settingsRaw: c.settingsRaw });
    try {
      const s = await bridge.state();
      for (const [k, v] of Object.entries(c.want)) assert.equal(s[k], v, `${c.name}: ${k}`);
    } finally {
      await bridge.stop();
    }
    await sleep(target === 'wine' ? 500 : 50);  // the port is free again before the next start
  }
});

// The start at the opening of the Windows session passes "--ouverture-session": it opens no browser
// tab, neither as the first bridge nor when it hands over; a later start from a shortcut (no
// argument) hands over and opens the panel. Only the first argument counts.
test('a session start opens no tab; a later start hands over and opens the panel', async (t) => {
  const quiet = await startBridge({ args: ['--ouverture-session'] });
  t.after(() => quiet.stop());
  const again = await startBridge({ args: ['--ouverture-session'], waitPanel: false });
  assert.equal(await Promise.race([again.exited, sleep((3000 + slack) * slow).then(() => 'still running')]), 0, 'the second session start hands over');
  const shortcut = await startBridge({ waitPanel: false });
  assert.equal(await Promise.race([shortcut.exited, sleep((3000 + slack) * slow).then(() => 'still running')]), 0);
  await waitFor(() => shortcut.openedUrls().length > 0, { timeout: 5000 + slack, what: 'the hand-over to open the panel' });
  const later = await startBridge({ args: ['x', '--ouverture-session'], waitPanel: false });
  assert.equal(await Promise.race([later.exited, sleep((3000 + slack) * slow).then(() => 'still running')]), 0);
  await waitFor(() => later.openedUrls().length > 0, { timeout: 5000 + slack, what: 'a start with another first argument to open the panel' });
  await sleep(openedBy);
  assert.deepEqual(quiet.openedUrls(), [], 'the session start opened nothing');
  assert.deepEqual(again.openedUrls(), [], 'nor did its hand-over');
  assert.deepEqual(shortcut.openedUrls(), [panelURL]);
  assert.ok(quiet.running);
});
