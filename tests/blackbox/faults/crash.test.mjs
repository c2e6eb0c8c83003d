// The bridge killed (SIGKILL) in the middle of a burst of concurrent settings changes, round after
// round on the same settings folder: the file always holds one whole set of settings, one that was
// posted, and the next start runs on it.
import { isolate, target, slow, startBridge, settingsText, tempDir } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { post } from '../panel/http.mjs';

const rounds = 30;
const clients = 6;
const perClient = 8;
// How a request in flight ends when the bridge is killed under it.
const cutByTheKill = ['ECONNRESET', 'ECONNREFUSED', 'ECONNABORTED', 'EPIPE'];

// Every member of set n is derived from n, so a file mixing two sets shows it.
function setOf(n) {
  return {
    key: `tlb_crash_${String(n).padStart(8, '0')}`,
    universe: n % 64000,
    address: (n % 505) + 1,
    server: `https://show-${n}.test`,
  };
}

// The set the file holds, checked whole: the bridge's layout, byte for byte, of one set.
function fileSet(file, what) {
  const bytes = readFileSync(file, 'utf8');
  let doc;
  try {
    doc = JSON.parse(bytes);
  } catch (e) {
    assert.fail(`${what}: the file does not parse (${e.message}): ${JSON.stringify(bytes.slice(0, 200))}`);
  }
  assert.deepEqual(Object.keys(doc), ['key', 'universe', 'address', 'server', 'merge', 'network', 'silence', 'silenceSeconds'], what);
  const n = Number(/^tlb_crash_(\d{8})$/.exec(doc.key)?.[1]);
  assert.ok(Number.isInteger(n), `${what}: key ${doc.key}`);
  assert.equal(bytes, settingsText(setOf(n)), `${what}: one whole set`);
  return n;
}

// A small fixed pseudo-random sequence: the kill points are the same on every run.
let seed = 12345;
const random = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32);

test(`kill -9 during ${clients} clients' concurrent settings changes, ${rounds} rounds: the file always holds one whole posted set`, async (t) => {
  // Natively every round's bridge uses this one folder; under Wine the rounds share a prefix.
  const config = tempDir('pont-crash-');
  const env = target === 'native' ? { XDG_CONFIG_HOME: config } : {};
  const cfgFileOf = (bridge) => (target === 'native' ? path.join(config, 'TavrinsLight', 'pont.json') : bridge.cfgFile);
  let current = 0;  // set 0: what the first bridge starts on
  let settingsRaw = settingsText(setOf(0));
  if (target === 'native') {
    mkdirSync(path.join(config, 'TavrinsLight'), { recursive: true });
    writeFileSync(path.join(config, 'TavrinsLight', 'pont.json'), settingsRaw);
    settingsRaw = undefined;
  }
  let interrupted = 0;
  const total = clients * perClient;
  for (let round = 1; round <= rounds; round++) {
    const what = `round ${round}`;
    const bridge = await startBridge({ env, settingsRaw });
    let answered = 0;
    try {
      const cfgFile = cfgFileOf(bridge);
      // What the killed bridge left is what this one runs on.
      const s = await bridge.state();
      const want = setOf(current);
      assert.deepEqual([s.universe, s.address, s.server, s.configured], [want.universe, want.address, want.server, true], `${what}: loaded`);

      const posted = new Set([current]);
      const killAfter = 1 + Math.floor(random() * (total - 2));  // answers seen before the kill
      let killed = false;
      const kill = () => {
        if (killed) return;
        killed = true;
        process.kill(bridge.pid, 'SIGKILL');
      };
      const client = async (c) => {
        for (let i = 0; i < perClient && !killed; i++) {
          const n = round * 1000 + c * perClient + i + 1;
          posted.add(n);
          let r;
          try {
            r = await post('/api/config', JSON.stringify(setOf(n)), { timeout: 10000 * slow });
          } catch (e) {
            // The connection ends with the bridge; any other failure is the test's.
            if (!cutByTheKill.includes(e.code)) throw e;
          }
          // An answer cut short by the kill has no status; one that came whole must be the success.
          if (r && r.status !== null) assert.equal(r.status, 200, `${what}: set ${n}`);
          if (++answered >= killAfter) kill();
        }
      };
      await Promise.all(Array.from({ length: clients }, (_, c) => client(c)));
      kill();
      await bridge.stop();

      current = fileSet(cfgFile, what);
      assert.ok(posted.has(current), `${what}: set ${current} was posted in this round or held before it`);
      // At most the temporary file of the save that the kill cut short beside it (an earlier one's
      // goes with the next save); nothing else.
      const names = readdirSync(path.dirname(cfgFile));
      for (const name of names) assert.match(name, /^pont\.json(\.[0-9a-z]{12}\.tmp)?$/, what);
      assert.ok(names.length <= 2, `${what}: ${names.join(', ')}`);
      settingsRaw = target === 'wine' ? readFileSync(cfgFile) : undefined;  // the launcher rewrites it as it stands
    } finally {
      await bridge.stop();
    }
    if (answered < total) interrupted++;
  }
  t.diagnostic(`${interrupted} of ${rounds} bursts cut short by the kill`);
  // The kills fell inside the bursts, not after them.
  assert.ok(interrupted >= rounds / 2, `${interrupted} of ${rounds} rounds cut a burst short`);
});
