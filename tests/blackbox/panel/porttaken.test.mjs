// Port 6460 taken by another program when the bridge starts serving: the browser is shown what
// answers there, and the bridge ends. A file of its own: the namespace must be fresh, with no
// connection of an earlier test lingering on the port.
import { isolate, target, startBridge, sleep, waitFor, panelURL, winePrefix } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { test } from 'node:test';

// Wine needs longer to start a process; the behaviour is the same.
const slack = target === 'wine' ? 7000 : 0;

test('port 6460 bound by another program, not listening: browser opened once, exit 0 at once', async (t) => {
  // A socket that is bound but does not listen: the start-up probe finds nobody, the bind fails.
  const holder = spawn('python3', ['-c', [
    'import socket, sys',
    's = socket.socket()',
    'try:',
    "    s.bind(('127.0.0.1', 6460))",
    "    print('bound', flush=True)",
    'except OSError as e:',
    "    print(e, flush=True)",
    'sys.stdin.read()',
  ].join('\n')], { stdio: ['pipe', 'pipe', 'inherit'] });
  try {
    const [line] = await once(holder.stdout, 'data');
    assert.equal(String(line).trim(), 'bound');
    // The Wine prefix is made first: copying it is no part of the bridge's start.
    const prefix = target === 'wine' ? winePrefix() : undefined;
    const started = Date.now();
    const bridge = await startBridge({ waitPanel: false, prefix });
    t.after(() => bridge.stop());
    const code = await Promise.race([bridge.exited, sleep(3000 + slack).then(() => 'still running')]);
    assert.equal(code, 0);
    assert.ok(Date.now() - started < 3000 + slack);
    await waitFor(() => bridge.openedUrls().length > 0, { timeout: 5000, what: 'the browser' });
    await sleep(800);  // a second opening (the delayed one) would come by now
    assert.deepEqual(bridge.openedUrls(), [panelURL]);
  } finally {
    holder.stdin.end();
    await once(holder, 'exit');
  }
});
