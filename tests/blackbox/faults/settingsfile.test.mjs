// A settings file the bridge cannot use: garbage, a folder in its place, a file it may not or cannot
// read. The bridge starts on its defaults, its panel answers, and a change through the panel
// afterwards does the sane thing with what lies there.
import { bridgeExe, buildWindows, isolate, target, slow, startBridge, settingsText, waitFor, winePrefix } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { chmodSync, chownSync, copyFileSync, existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync,
  symlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { execFileSync, spawnSync } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';
import { post, text } from '../panel/http.mjs';

const defaults = { key: '', universe: 0, address: 1, server: 'https://show.tavrinslight.invalid' };
const change = { universe: 42, address: 17 };
const saved = settingsText({ ...defaults, ...change });
const cantSave = 'Impossible d’enregistrer les réglages : ';

// Bytes of a fixed pseudo-random sequence (the same garbage on every run).
function garbage(n, seed = 7) {
  const b = Buffer.alloc(n);
  let x = seed;
  for (let i = 0; i < n; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    b[i] = x >>> 24;
  }
  return b;
}

// The bridge runs on its defaults and its panel answers.
async function onDefaults(bridge, what) {
  const s = await bridge.state();
  assert.deepEqual([s.key, s.universe, s.address, s.server, s.configured],
    ['', defaults.universe, defaults.address, defaults.server, false], what);
  assert.ok(bridge.running, `${what}: running`);
}

async function changeSettings() {
  return post('/api/config', JSON.stringify(change), { timeout: 10000 * slow });
}

// Under Wine the bridges of this file share one prefix: what a case leaves in the settings folder
// would meet the next one.
function clearFolder(cfgFile) {
  rmSync(path.dirname(cfgFile), { recursive: true, force: true });
}

const garbageCases = [
  ['random bytes', garbage(3000)],
  ['NUL bytes', Buffer.alloc(512)],
  ['an empty file', Buffer.alloc(0)],
  ['a file cut off in the middle of a save', Buffer.from(settingsText({ key: 'tlb_0123456789', universe: 9 }).slice(0, 40))],
  ['a million opening brackets', Buffer.from('['.repeat(1_000_000))],
  ['a million nested objects', Buffer.from('{"a":'.repeat(1_000_000))],
  ['4 MB of random bytes', garbage(4 << 20, 11)],
];

test('a settings file of garbage: defaults; a change replaces it with a whole file', async (t) => {
  for (const [what, bytes] of garbageCases) {
    const bridge = await startBridge({ settingsRaw: bytes });
    try {
      await onDefaults(bridge, what);
      const r = await changeSettings();
      assert.equal(r.status, 200, `${what}: ${text(r)}`);
      assert.equal(readFileSync(bridge.cfgFile, 'utf8'), saved, what);
    } finally {
      await bridge.stop();
      clearFolder(bridge.cfgFile);
    }
  }
});

test('a folder where the settings file belongs: defaults; a change answers 500 and stays in effect, the folder untouched', async (t) => {
  const bridge = await startBridge({
    prepare: (cfgFile) => {
      mkdirSync(cfgFile, { recursive: true });
      writeFileSync(path.join(cfgFile, 'inside.txt'), 'kept');
    },
  });
  t.after(async () => { await bridge.stop(); clearFolder(bridge.cfgFile); });
  await onDefaults(bridge, 'a folder');
  const r = await changeSettings();
  assert.equal(r.status, 500);
  assert.equal(r.headers['content-type'], 'text/plain; charset=utf-8');
  const message = text(r);
  t.diagnostic(message.trimEnd());
  if (target === 'native') {
    // The new file is written beside it and cannot take the folder's place.
    assert.equal(message, `${cantSave}rename ${bridge.cfgFile}: Is a directory\n`);
  } else {
    assert.match(message, new RegExp(`^${cantSave}rename C:\\\\users\\\\[^\\\\]+\\\\AppData\\\\Roaming\\\\TavrinsLight\\\\pont\\.json: Access (is )?denied\\.\\n$`));
  }
  const s = await bridge.state();
  assert.deepEqual([s.universe, s.address], [change.universe, change.address], 'the change is in effect');
  assert.ok(statSync(bridge.cfgFile).isDirectory());
  assert.deepEqual(readdirSync(bridge.cfgFile), ['inside.txt']);
  // No half-done save is left beside it.
  assert.deepEqual(readdirSync(path.dirname(bridge.cfgFile)), ['pont.json']);
  // A second try is answered the same way: nothing got stuck.
  assert.equal((await changeSettings()).status, 500);
});

// Files that open but give no whole: the bridge must neither wait for them nor read them forever.
const unusableCases = [
  // /proc/self/mem opens, and every read of its first page fails with EIO: a file system that
  // refuses reads, for root and under Wine alike.
  ['reads that fail with an I/O error', (f) => symlinkSync('/proc/self/mem', f)],
  // Opening a FIFO for reading waits for a writer.
  ['a named pipe', (f) => execFileSync('mkfifo', [f]), 'a Windows folder holds no named pipe'],
  // Endless bytes.
  ['a link to /dev/zero', (f) => symlinkSync('/dev/zero', f), 'a Windows folder holds no device'],
];

for (const [what, make, notOnWindows] of unusableCases) {
  test(`a settings file with ${what}: defaults; a change replaces it`, { skip: target === 'wine' && notOnWindows }, async (t) => {
    const bridge = await startBridge({ prepare: (cfgFile) => { mkdirSync(path.dirname(cfgFile), { recursive: true }); make(cfgFile); } });
    t.after(async () => { await bridge.stop(); clearFolder(bridge.cfgFile); });
    await onDefaults(bridge, what);
    const r = await changeSettings();
    assert.equal(r.status, 200, text(r));
    assert.ok(lstatSync(bridge.cfgFile).isFile(), 'a plain file in its place');
    assert.equal(readFileSync(bridge.cfgFile, 'utf8'), saved);
  });
}

// Root reads a file of mode 000, so the bridge runs here as an unprivileged user (nobody) with a
// settings folder of its own: a file of mode 000 is then really unreadable for it. Under Wine the
// whole prefix is handed to that user (Wine runs a prefix only for its owner), and the .exe runs from
// a copy in it: the checkout may sit in a folder that only its owner can enter.
test('a settings file of mode 000, for a bridge run by an unprivileged user: defaults; a change replaces it', async (t) => {
  const nobody = 65534;
  const asNobody = ['setpriv', `--reuid=${nobody}`, `--regid=${nobody}`, '--clear-groups', '--'];
  let prefix, exe;
  if (target === 'wine') {
    prefix = winePrefix();
    prefix.kill();  // its warm wineserver is root's
    exe = path.join(prefix.dir, path.basename(bridgeExe));
    copyFileSync(bridgeExe, exe);
    execFileSync('chown', ['-R', `${nobody}:${nobody}`, prefix.dir]);
    t.after(() => spawnSync(asNobody[0], [...asNobody.slice(1), 'wineserver', '-k'], { env: prefix.env, stdio: 'ignore', timeout: 20000 }));
  }
  const bridge = await startBridge({
    prefix,
    exe,
    settings: { key: 'tlb_0123456789', universe: 9, address: 9 },
    prepare: (cfgFile) => {
      const folder = path.dirname(cfgFile);
      if (target === 'native') {
        const config = path.dirname(folder);
        const run = path.dirname(config);
        chmodSync(run, 0o711);  // the run's folder: nobody passes through it
        chownSync(config, nobody, nobody);
        // and writes there what a sanitizer build has to report
        mkdirSync(path.join(run, 'sanitizer'), { recursive: true });
        chownSync(path.join(run, 'sanitizer'), nobody, nobody);
      }
      for (const p of [folder, cfgFile]) chownSync(p, nobody, nobody);
      chmodSync(folder, 0o700);
      chmodSync(cfgFile, 0o000);
    },
    wrap: asNobody,
  });
  t.after(() => bridge.stop());
  assert.equal(Number(readFileSync(`/proc/${bridge.pid}/status`, 'utf8').match(/^Uid:\s+(\d+)/m)[1]), nobody);
  await onDefaults(bridge, 'mode 000');
  const r = await changeSettings();
  assert.equal(r.status, 200, text(r));
  assert.equal(readFileSync(bridge.cfgFile, 'utf8'), saved);
  const st = statSync(bridge.cfgFile);
  if (target === 'native') assert.equal(st.mode & 0o777, 0o600);
  assert.equal(st.uid, nobody);
  assert.deepEqual(readdirSync(path.dirname(bridge.cfgFile)), ['pont.json']);
});

// Someone who may write in the settings folder plants links where a save's temporary file could
// lie: at the name a save once used ("pont.json.tmp") and at one of the form a save uses now (as an
// interrupted save would leave it). A save follows none of them: the files they point at keep
// their bytes and modes, pont.json becomes a plain file of its own, and the link of the leftover's
// form goes with the leftovers (the link itself, not what it points at). Under Wine a Unix link is
// no Windows link (no reparse point) but the file it points at, in every call: what can be shown
// there is that the save writes to a name of its own, so the link at the old name and its file are
// left alone; a link of the leftover's form would be taken for a leftover, and what it points at
// removed (on Windows a link is a reparse point, which the save leaves alone).
const leftoverLink = target === 'native';
test('links planted at temporary names beside the settings file are never followed', async (t) => {
  let outside;  // beside the settings folder
  const bridge = await startBridge({
    prepare: (cfgFile) => {
      const folder = path.dirname(cfgFile);
      outside = path.join(path.dirname(folder), 'pont-victims');
      mkdirSync(folder, { recursive: true });
      mkdirSync(outside, { recursive: true });
      for (const [name, victim] of [['pont.json.tmp', 'fixed'], ...(leftoverLink ? [['pont.json.0123456789ab.tmp', 'leftover']] : [])]) {
        writeFileSync(path.join(outside, victim), `the ${victim} victim\n`, { mode: 0o644 });
        chmodSync(path.join(outside, victim), 0o644);
        symlinkSync(path.join(outside, victim), path.join(folder, name));
      }
    },
  });
  t.after(async () => { await bridge.stop(); clearFolder(bridge.cfgFile); rmSync(outside, { recursive: true, force: true }); });
  await onDefaults(bridge, 'links beside it');
  for (let i = 0; i < 3; i++) {
    const r = await changeSettings();
    assert.equal(r.status, 200, text(r));
  }
  for (const victim of ['fixed', ...(leftoverLink ? ['leftover'] : [])]) {
    assert.equal(readFileSync(path.join(outside, victim), 'utf8'), `the ${victim} victim\n`, `${victim}: its bytes`);
    if (target === 'native') assert.equal(statSync(path.join(outside, victim)).mode & 0o777, 0o644, `${victim}: its mode`);
  }
  assert.ok(lstatSync(bridge.cfgFile).isFile(), 'pont.json is a plain file');
  assert.equal(readFileSync(bridge.cfgFile, 'utf8'), saved);
  const folder = path.dirname(bridge.cfgFile);
  assert.ok(lstatSync(path.join(folder, 'pont.json.tmp')).isSymbolicLink(), 'the link at the old name is left alone');
  assert.deepEqual(readdirSync(folder).sort(), ['pont.json', 'pont.json.tmp'], 'the leftover link is gone, and nothing else is left');
});

// Valid JSON with one value that no double or no Unicode text holds: that member keeps its default
// and the others load, the stored key above all.
const badMemberCases = [
  ['a universe of 1e400', '"universe": 1e400', { universe: defaults.universe }],
  ['an address of 400 digits', `"address": ${'9'.repeat(400)}`, { address: defaults.address }],
  ['a server with a lone surrogate', '"server": "https://a.test/\\ud800"', { server: defaults.server }],
  ['a server with a byte that is not UTF-8', Buffer.concat([Buffer.from('"server": "https://a.test/'), Buffer.from([0xff]), Buffer.from('"')]),
    { server: defaults.server }],
];

test('a settings file with one member out of every range, with a lone surrogate or a byte that is not UTF-8: the other members load', async (t) => {
  const key = 'tlb_badmember_0123456789';
  const good = { key: `"${key}"`, universe: '12', address: '34', server: '"https://show.example.test"' };
  const want = { universe: 12, address: 34, server: 'https://show.example.test' };
  for (const [what, member, fallback] of badMemberCases) {
    const [name] = Buffer.from(member).toString('latin1').match(/^"(\w+)"/).slice(1);
    const members = Object.entries(good).map(([n, v]) => Buffer.concat([Buffer.from('  '), n === name ? Buffer.from(member) : Buffer.from(`"${n}": ${v}`)]));
    const bridge = await startBridge({ settingsRaw: Buffer.concat([Buffer.from('{\n'), ...members.flatMap((m, i) => (i ? [Buffer.from(',\n'), m] : [m])), Buffer.from('\n}')]) });
    try {
      const s = await bridge.state();
      assert.equal(s.configured, true, `${what}: the key is loaded`);
      assert.equal(s.key, `${key.slice(0, 6)}…${key.slice(-4)}`, what);
      assert.deepEqual({ universe: s.universe, address: s.address, server: s.server }, { ...want, ...fallback }, what);
      // The next change writes a whole file again, with the default in the bad member's place.
      const r = await changeSettings();
      assert.equal(r.status, 200, `${what}: ${text(r)}`);
      const back = JSON.parse(readFileSync(bridge.cfgFile, 'utf8'));
      assert.deepEqual(back, { key, universe: change.universe, address: change.address, server: want.server, merge: 'htp', network: null, silence: 'hold', silenceSeconds: 5, ...(name === 'server' ? { server: defaults.server } : {}) }, what);
    } finally {
      await bridge.stop();
      clearFolder(bridge.cfgFile);
    }
  }
});

// The file is read up to 64 KiB: a longer one, whatever it holds, loads as an unreadable one does,
// and stays as it is until the next save. A sparse file of 3 GB costs no memory and no wait.
test('a settings file longer than 64 KiB, 3 GB among them: defaults, the file untouched until a save', async (t) => {
  const key = 'tlb_longfile_0123456789';
  const members = `{"key":"${key}","universe":12}`;
  const cases = [
    ['exactly 64 KiB', (f) => writeFileSync(f, members.padEnd(65536, ' ')), true],
    ['one byte more', (f) => writeFileSync(f, members.padEnd(65537, ' ')), false],
    ['3 GB, sparse', (f) => { writeFileSync(f, members); truncateSync(f, 3 * 2 ** 30); }, false],
  ];
  for (const [what, make, loads] of cases) {
    const bridge = await startBridge({ prepare: (f) => { mkdirSync(path.dirname(f), { recursive: true }); make(f); } });
    try {
      const before = statSync(bridge.cfgFile);
      const s = await bridge.state();
      if (loads) assert.deepEqual([s.configured, s.universe], [true, 12], what);
      else await onDefaults(bridge, what);
      const after = statSync(bridge.cfgFile);
      assert.deepEqual([after.size, after.mtimeMs], [before.size, before.mtimeMs], `${what}: the file untouched`);
      const r = await changeSettings();
      assert.equal(r.status, 200, `${what}: ${text(r)}`);
      if (!loads) assert.equal(readFileSync(bridge.cfgFile, 'utf8'), saved, `${what}: replaced by a whole file`);
    } finally {
      await bridge.stop();
      clearFolder(bridge.cfgFile);
    }
  }
});

// Windows only: another program (a virus scanner, the indexer) holds pont.json open for a moment,
// shared for reading only, so that it may not be replaced meanwhile. Wine honours share modes. The
// save tries the replace again for up to 2 s: held for 1 s it succeeds, held for 8 s it fails with
// the system's reason, the new settings in effect all the same and the file as it was.
test('pont.json held open by another program: the save waits for it up to a bound, then reports', { skip: target !== 'wine' && 'share modes are Windows\'s' }, async (t) => {
  const holdExe = path.join(buildWindows, 'tests', 'tools', 'wintest', 'holdfile.exe');
  const pfx = winePrefix();
  t.after(() => pfx.kill());
  const bridge = await startBridge({ prefix: pfx, settings: { key: 'tlb_0123456789', universe: 9, address: 9 } });
  t.after(async () => { await bridge.stop(); clearFolder(bridge.cfgFile); });
  // The file and a marker beside the prefix, by their Unix paths (drive Z:).
  const winPath = (p) => `Z:${p.replaceAll('/', '\\')}`;
  const ready = path.join(pfx.dir, 'held');
  const hold = async (ms) => {
    rmSync(ready, { force: true });
    const child = pfx.start(holdExe, [winPath(bridge.cfgFile), String(ms), winPath(ready)]);
    const ended = new Promise((resolve) => child.on('exit', resolve));
    t.after(() => child.kill('SIGKILL'));
    await waitFor(() => existsSync(ready), { what: 'the file held', timeout: 20000 * slow, interval: 20 });
    return { ended };  // not the promise itself, which an async function's caller would wait for
  };
  const set = async (universe) => {
    const t0 = Date.now();
    const r = await post('/api/config', JSON.stringify({ universe, address: 3 }), { timeout: 30000 * slow });
    t.diagnostic(`universe ${universe}: ${r.status} after ${Date.now() - t0} ms`);
    return r;
  };

  // Held for a second: the save waits and succeeds.
  let released = (await hold(1000)).ended;
  let r = await set(21);
  assert.equal(r.status, 200, text(r));
  assert.equal(await released, 0);
  assert.equal(readFileSync(bridge.cfgFile, 'utf8'), settingsText({ key: 'tlb_0123456789', universe: 21, address: 3 }));

  // Held for 8 s: the save gives up after its bound, and says why.
  released = (await hold(8000)).ended;
  r = await set(22);
  assert.equal(r.status, 500);
  assert.match(text(r), new RegExp(`^${cantSave}rename C:\\\\users\\\\[^\\\\]+\\\\AppData\\\\Roaming\\\\TavrinsLight\\\\pont\\.json: Access (is )?denied\\.\\n$`));
  const s = await bridge.state();
  assert.deepEqual([s.universe, s.address], [22, 3], 'the change is in effect');
  assert.equal(await released, 0);
  assert.equal(readFileSync(bridge.cfgFile, 'utf8'), settingsText({ key: 'tlb_0123456789', universe: 21, address: 3 }), 'the file as it was');
  assert.deepEqual(readdirSync(path.dirname(bridge.cfgFile)), ['pont.json'], 'no temporary file left');
  // Let go: the next save goes through at once.
  assert.equal((await set(23)).status, 200);
});
