// The bridge key is a secret between the operator, the bridge and the show server. The bridge
// sends it only to the show server: no panel answer of any route holds it whole (the state shows a
// mask), no file that the bridge writes other than pont.json holds it, no process argument of the
// bridge or of what it starts holds it. On POSIX pont.json is the user's alone.
import { isolate, target, slow, startBridge, tempDir, waitFor, winePrefix } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { chmodSync, readdirSync, readFileSync, renameSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { post, request, tl } from '../panel/http.mjs';
import { deliver, openDesk, startShow } from '../uplink/show.mjs';

const newKey = () => `tlb_${randomBytes(30).toString('base64url')}`;  // 40 characters after the prefix

// Every regular file under `dir` that changed since `since` (ms), but pont.json, that holds one of
// `needles`: [file, needle] pairs.
function filesHolding(dir, needles, since = 0) {
  const found = [];
  const walk = (d) => {
    for (const e of readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.isFile() && e.name !== 'pont.json' && statSync(p).mtimeMs >= since) {
        const bytes = readFileSync(p);
        for (const n of needles) if (bytes.includes(n)) found.push([p, n]);
      }
    }
  };
  walk(dir);
  return found;
}

// Every running process whose argument list holds one of `needles`: [pid, arguments] pairs.
function processesHolding(needles) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    let args;
    try { args = readFileSync(`/proc/${pid}/cmdline`); } catch { continue; }  // ended meanwhile
    if (needles.some((n) => args.includes(n))) found.push([pid, args.toString().replaceAll('\0', ' ')]);
  }
  return found;
}

test('the full key is in no answer, no file but pont.json and no process argument', async () => {
  const keys = [newKey(), newKey(), newKey()];
  const pfx = target === 'wine' ? winePrefix() : undefined;
  const since = Date.now() - 100;  // files written from here on (file times lag the clock a little)
  // Natively its temporary folder is ours too, so that what it might write there is seen.
  const tmp = tempDir('pont-key-tmp-');
  const answers = [];
  const ask = async (what, method, p, opts) => {
    const r = await request(method, p, { timeout: 10000 * slow, ...opts });
    answers.push([what, r]);
    return r;
  };
  // Everything is ended before the files are searched, whatever the outcome.
  const show = await startShow();
  let bridge, desk;
  const others = [];
  try {
    bridge = await startBridge({
      settings: { key: keys[0], universe: 0, address: 1, server: show.url() }, prefix: pfx, env: { TMPDIR: tmp },
    });
    desk = await openDesk();
    // The uplink at work: the key goes to the show server, where it belongs.
    await deliver(bridge, desk, [1, 2, 3, 4, 5, 6, 7, 8]);
    await waitFor(() => show.requests.some((q) => q.body.includes(keys[0])), { what: 'a frame with the key at the show server' });
    assert.deepEqual(processesHolding(keys), [], 'process arguments at work');

    for (const host of ['127.0.0.1:6460', 'localhost:6460']) {
      await ask(`page ${host}`, 'GET', '/', { host });
      await ask(`state ${host}`, 'GET', '/api/state', { host });
    }
    await ask('page headers', 'HEAD', '/', { headers: tl });
    await ask('another path', 'GET', '/inconnu?cle=x');
    await ask('GET on the settings', 'GET', '/api/config');
    await ask('GET on the stop', 'GET', '/api/quit');
    await ask('pre-flight', 'OPTIONS', '/api/config', { headers: { Origin: 'http://evil.example' } });
    await ask('another host', 'GET', '/api/state', { host: 'evil.example' });
    await ask('another site', 'GET', '/api/state', { headers: { Origin: 'http://evil.example' } });
    assert.equal((await ask('unreadable settings', 'POST', '/api/config', { headers: tl, body: `{"key":"${keys[0]}"` })).status, 400);
    // A key that is not one, made of the real one: the refusal does not repeat it.
    assert.equal((await ask('not a key', 'POST', '/api/config', { headers: tl, body: JSON.stringify({ key: `${keys[0]}!` }) })).status, 400);
    assert.equal((await ask('new key', 'POST', '/api/config', { headers: tl, body: JSON.stringify({ key: keys[1] }) })).status, 200);
    assert.ok((await ask('state after the new key', 'GET', '/api/state')).status === 200);
    await waitFor(() => show.requests.some((q) => q.body.includes(keys[1])), { what: 'a frame with the new key' });

    // A show server that quotes the key it was sent in its refusal: the panel shows it masked.
    show.respond = (req, res, rec) => { res.statusCode = 401; res.end(`unknown key ${JSON.parse(rec.body).key}\n`); };
    const refused = await waitFor(async () => {
      const s = await bridge.state();
      return s.error.startsWith('Le serveur refuse (401)') && s;
    }, { what: 'the show server\'s refusal in the state' });
    assert.equal(refused.error, `Le serveur refuse (401) : unknown key ${keys[1].slice(0, 6)}…${keys[1].slice(-4)}`);
    await ask('state with the refusal', 'GET', '/api/state');
    show.respond = (req, res) => res.end();

    // A second start hands over: it reads the key, opens the browser and ends.
    const second = await startBridge({
      settings: { key: keys[1], universe: 0, address: 1, server: show.url() }, prefix: pfx, waitPanel: false, env: { TMPDIR: tmp },
    });
    others.push(second);
    assert.equal(await second.exited, 0);
    await waitFor(() => second.openedUrls().length > 0, { what: 'the hand-over\'s browser' });

    // A save that fails: its 500 answer names the file's path and the system's reason, not the key.
    const folder = path.dirname(bridge.cfgFile);
    renameSync(folder, `${folder}.aside`);
    writeFileSync(folder, 'a file where the folder belongs');
    const failed = await ask('failed save', 'POST', '/api/config', { headers: tl, body: JSON.stringify({ key: keys[2] }) });
    assert.equal(failed.status, 500);
    await ask('state after the failed save', 'GET', '/api/state');
    assert.equal((await bridge.state()).configured, true);
    assert.deepEqual(processesHolding(keys), [], 'process arguments after the changes');

    for (const [what, r] of answers) {
      assert.ok(r.status, `${what}: answered`);
      for (const k of keys) assert.ok(!r.buffer.includes(k), `${what}: the answer holds the key\n${r.text}`);
    }
    const masked = JSON.parse(answers.find(([w]) => w === 'state after the new key')[1].body.toString()).key;
    assert.equal(masked, `${keys[1].slice(0, 6)}…${keys[1].slice(-4)}`);
    // What the browser launcher was given, on each start.
    for (const b of [bridge, second]) {
      assert.ok(b.openedUrls().length > 0);
      for (const line of b.openedUrls()) for (const k of keys) assert.ok(!line.includes(k), `browser arguments: ${line}`);
    }
  } finally {
    desk?.close();
    await bridge?.stop();
    for (const b of others) await b.stop();
    await show.close();
  }
  // Everything the bridge could have written: its folders, its temporary folder, and under Wine
  // the whole prefix (the registry included, which the wineserver writes out as it ends).
  pfx?.kill();
  const places = [bridge.dir, ...others.map((b) => b.dir), tmp, ...(pfx ? [pfx.dir] : [])];
  const found = places.flatMap((d) => filesHolding(d, keys, since));
  assert.deepEqual(found, [], 'files other than pont.json that hold the key');
  // pont.json itself holds it: the search above would have seen it.
  assert.ok(readFileSync(path.join(`${path.dirname(bridge.cfgFile)}.aside`, 'pont.json')).includes(keys[1]));
});

test('pont.json is created 0600 in a 0700 folder, whatever the umask; an older file is made 0600', { skip: target === 'wine' && 'Windows files have no POSIX modes' }, async () => {
  // The bridge runs with umask 0, so that only its own modes count.
  const wrap = ['sh', '-c', 'umask 0 && exec "$@"', 'sh'];
  const cases = [
    { name: 'no folder, no file', folder: 0o700 },
    { name: 'a file anyone may read, in a folder of the user\'s', older: 0o666 },
  ];
  for (const c of cases) {
    const bridge = await startBridge({ wrap, settings: c.older ? { universe: 1 } : undefined });
    try {
      if (c.older) chmodSync(bridge.cfgFile, c.older);
      assert.equal((await post('/api/config', JSON.stringify({ key: newKey() }))).status, 200, c.name);
      if (c.folder) assert.equal(statSync(path.dirname(bridge.cfgFile)).mode & 0o777, c.folder, `${c.name}: folder`);
      assert.equal(statSync(bridge.cfgFile).mode & 0o777, 0o600, `${c.name}: file`);
      assert.deepEqual(readdirSync(path.dirname(bridge.cfgFile)), ['pont.json'], `${c.name}: nothing else in the folder`);
    } finally {
      await bridge.stop();
    }
  }
});

test('a refusal that quotes the key across its 300-byte cut shows exactly the mask there, the key masked whole before the cut', async () => {
  const key = `tlb_${randomBytes(60).toString('base64url')}`;  // the longest key: 80 characters after the prefix
  const mask = `${key.slice(0, 6)}…${key.slice(-4)}`;
  const show = await startShow();
  const bridge = await startBridge({ settings: { key, universe: 0, address: 1, server: show.url() } });
  const desk = await openDesk();
  try {
    await deliver(bridge, desk, [1, 2, 3, 4, 5, 6, 7, 8]);
    const filler = (n) => 'r'.repeat(n);
    const cases = [
      // The key from byte 217 on: 83 of its 84 bytes before the cut.
      { body: `${filler(217)}${key}${filler(100)}`, error: `${filler(217)}${mask}` },
      // 15 bytes before the cut.
      { body: `${filler(285)}${key} and more`, error: `${filler(285)}${mask}` },
      // The server's own text ends inside the key, beyond the cut.
      { body: `${filler(290)}${key.slice(0, 20)}`, error: `${filler(290)}${mask}` },
      // Its own text ends inside the key before the cut, white space after.
      { body: `unknown key ${key.slice(0, 30)}\n`, error: `unknown key ${mask}` },
      // Whole, well inside: as before.
      { body: `unknown key ${key}`, error: `unknown key ${mask}` },
      // The key begins 1 to 5 bytes before the cut ("t" to "tlb_X"): masked whole before the reason
      // is cut, so the mask shows, not the bytes of the key before the cut.
      ...[1, 4, 5].map((before) => ({ body: `${filler(300 - before)}${key}${filler(50)}`, error: `${filler(300 - before)}${mask}` })),
      // It ends exactly at the cut, or one byte after: the mask and nothing of what follows.
      { body: `${filler(216)}${key}${filler(50)}`, error: `${filler(216)}${mask}` },
      { body: `${filler(217)}${key}x${filler(50)}`, error: `${filler(217)}${mask}` },
      // It ends 10 bytes before the cut: the mask, then the server's text up to the cut.
      { body: `${filler(206)}${key}${'s'.repeat(50)}`, error: `${filler(206)}${mask}${'s'.repeat(10)}` },
    ];
    for (const c of cases) {
      show.respond = (req, res) => { res.statusCode = 401; res.end(c.body); };
      const want = `Le serveur refuse (401) : ${c.error}`;
      const s = await waitFor(async () => {
        const x = await bridge.state();
        return x.error === want && x;
      }, { what: `the refusal ${c.body.slice(-40)}`, timeout: 10000 * slow }).catch(async () => bridge.state());
      assert.equal(s.error, want);
      // No 7 bytes of the key in a row: the mask shows its first 6 and last 4.
      for (let i = 0; i + 7 <= key.length; i++) assert.ok(!s.error.includes(key.slice(i, i + 7)), `bytes ${i}.. of the key in ${s.error}`);
    }
  } finally {
    desk.close();
    await bridge.stop();
    await show.close();
  }
});
