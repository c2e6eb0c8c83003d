// Starts the real bridge for black-box tests, natively or as the Windows .exe under Wine, and
// talks to it over its real ports. Every test file calls isolate() first: the file then runs in a
// network namespace of its own, so the fixed ports (6454, 5568, 6460) never meet another program.
import { spawn, spawnSync } from 'node:child_process';
import { cpSync, existsSync, lstatSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync,
  chmodSync, writeFileSync, unlinkSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const target = process.env.PONT_TARGET === 'wine' ? 'wine' : 'native';
export const buildLinux = path.resolve(root, process.env.PONT_BUILD_LINUX || 'build/linux');
export const buildWindows = path.resolve(root, process.env.PONT_BUILD_WINDOWS || 'build/windows');
export const wineTemplate = path.resolve(root, process.env.PONT_WINE_TEMPLATE || 'build/wine-template');
export const bridgeExe = target === 'wine'
  ? path.join(buildWindows, 'bridge', 'TavrinsLightPont.exe')
  : path.join(buildLinux, 'bridge', 'TavrinsLightPont');
export const panelURL = 'http://127.0.0.1:6460/';
// The page as the build joined it from bridge/panel/page/: the bytes the bridge under test serves.
export const builtPage = path.join(target === 'wine' ? buildWindows : buildLinux, 'bridge', 'panel', 'page.html');
// How many times slower than a plain build the bridge runs (1 natively; the sanitizer builds run
// the suite with PONT_SLOW set, about 3 for ASan and 6 for TSan). Time bounds of tests scale by it;
// what they mean stays the same.
export const slow = Math.max(1, Number(process.env.PONT_SLOW) || 1);

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls fn until it returns a truthy value (which is returned) or the time runs out (which throws).
export async function waitFor(fn, { timeout = 10000 * slow, interval = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}` + (last instanceof Error ? `: ${last.message}` : ''));
    await sleep(interval);
  }
}

// What a new network namespace of the tests (and the benchmarks) needs first: loopback up, with
// multicast on it, so that the receivers' group joins and the senders' multicast stay inside.
export const namespaceSetup = [
  'ip link set lo up',
  'ip link set lo multicast on',
  'ip route add 224.0.0.0/4 dev lo src 127.0.0.1',
];

// Re-runs the calling test file in a new network namespace (see namespaceSetup), unless it already
// runs in one. Call it as the first statement of every black-box test file.
export function isolate() {
  if (process.env.PONT_ISOLATED === '1') return;
  const setup = [...namespaceSetup, 'exec "$0" "$@"'].join(' && ');
  const unshare = process.getuid?.() === 0 ? ['-n'] : ['-rn'];
  const r = spawnSync('unshare', [...unshare, 'sh', '-c', setup, process.execPath, ...process.execArgv, ...process.argv.slice(1)],
    { stdio: 'inherit', env: { ...process.env, PONT_ISOLATED: '1' } });
  if (r.error) {
    console.error(`cannot enter a network namespace: ${r.error.message}`);
    process.exit(1);
  }
  process.exit(r.status ?? 1);
}

// Re-runs the calling test file in a private mount namespace of its own, unless it already runs in
// one, so that the file systems it mounts (a small tmpfs for a full disk) exist for it alone and
// never on the machine. Call it right after isolate().
export function isolateMounts() {
  if (process.env.PONT_MOUNTNS === '1') return;
  const r = spawnSync('unshare', ['-m', '--propagation', 'private', process.execPath, ...process.execArgv, ...process.argv.slice(1)],
    { stdio: 'inherit', env: { ...process.env, PONT_MOUNTNS: '1' } });
  if (r.error) {
    console.error(`cannot enter a mount namespace: ${r.error.message}`);
    process.exit(1);
  }
  process.exit(r.status ?? 1);
}

// Temporary folders of this test file, removed when it ends.
const cleanups = [];
// The bridges of this file that run outside a namespace of their own, while they run.
const runningHere = new Set();
process.on('exit', () => {
  for (const c of cleanups.reverse()) {
    try { c(); } catch { /* best effort */ }
  }
});

export function tempDir(prefix = 'pont-') {
  const dir = mkdtempSync(path.join(os.tmpdir(), prefix));
  if (!process.env.PONT_KEEP_TMP) cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// The bridge's own layout of pont.json.
// network: null for every network, or { name, address }.
export function settingsText({ key = '', universe = 0, address = 1, server = 'https://show.tavrinslight.invalid', merge = 'htp',
  network = null, silence = 'hold', silenceSeconds = 5 } = {}) {
  const s = (v) => JSON.stringify(v).replace(/</g, '\\u003c').replace(/>/g, '\\u003e').replace(/&/g, '\\u0026')
    .replace(/\u2028/g, '\\u2028').replace(/\u2029/g, '\\u2029');
  const net = network ? `{"name": ${s(network.name)}, "address": ${s(network.address)}}` : 'null';
  return `{\n  "key": ${s(key)},\n  "universe": ${universe},\n  "address": ${address},\n  "server": ${s(server)},\n  "merge": ${s(merge)},\n  "network": ${net},\n`
    + `  "silence": ${s(silence)},\n  "silenceSeconds": ${silenceSeconds}\n}`;
}

// A recording stand-in for the browser launcher: every call appends its arguments to a log.
function fakeBrowser(dir) {
  const bin = path.join(dir, 'bin');
  mkdirSync(bin, { recursive: true });
  const log = path.join(dir, 'opened.log');
  // It also notes how many sockets it was handed (none should be: the bridge's ports are its own).
  const sockets = path.join(dir, 'browser-sockets.log');
  writeFileSync(path.join(bin, 'xdg-open'),
    `#!/bin/sh\nls -l /proc/$$/fd 2>/dev/null | grep -c 'socket:' >> '${sockets}'\nprintf '%s\\n' "$*" >> '${log}'\n`);
  chmodSync(path.join(bin, 'xdg-open'), 0o755);
  return { bin, log };
}

// ---- Wine -------------------------------------------------------------------------------------

export const wineUser = process.env.USER || os.userInfo().username;

// A Wine prefix of this test file's own, copied from the template that scripts/wine-template.sh
// makes (wineboot inside a namespace is slow), with its wineserver kept warm.
export function winePrefix({ user = wineUser, display } = {}) {
  if (!existsSync(path.join(wineTemplate, 'system.reg'))) {
    throw new Error(`no Wine template prefix at ${wineTemplate}: run scripts/wine-template.sh`);
  }
  const dir = tempDir('pont-wine-');
  const prefix = path.join(dir, 'pfx');
  cpSync(wineTemplate, prefix, { recursive: true, verbatimSymlinks: true });
  // The template's profile folders (Desktop, Documents...) link into the template's HOME: give
  // this prefix real folders of its own, so nothing written there is shared.
  const users = path.join(prefix, 'drive_c', 'users');
  for (const u of readdirSync(users)) {
    const home = path.join(users, u);
    if (!lstatSync(home).isDirectory()) continue;
    for (const entry of readdirSync(home)) {
      const p = path.join(home, entry);
      if (lstatSync(p).isSymbolicLink()) {
        unlinkSync(p);
        mkdirSync(p);
      }
    }
  }
  const tmp = path.join(dir, 'tmp');
  const home = path.join(dir, 'home');
  mkdirSync(tmp, { recursive: true });
  mkdirSync(home, { recursive: true });
  const env = {
    ...process.env,
    WINEPREFIX: prefix,
    WINEDEBUG: '-all',
    WINEARCH: 'win64',
    WINEDLLOVERRIDES: 'mscoree,mshtml=;winemenubuilder.exe=d',
    TMPDIR: tmp, // wine keeps its server socket under TMPDIR: one value for all calls on a prefix
    HOME: home,
    USER: user,
  };
  delete env.DISPLAY;
  if (display) env.DISPLAY = display;
  const profile = path.join(prefix, 'drive_c', 'users', user);
  const pfx = {
    dir, prefix, env, user, profile,
    appData: path.join(profile, 'AppData', 'Roaming'),
    localAppData: path.join(profile, 'AppData', 'Local'),
    // Runs a program in this prefix and waits for it (output to files: Wine's children keep pipes open).
    run(program, args = [], { extraEnv = {}, timeout = 60000 } = {}) {
      const out = path.join(dir, `run-${Date.now()}-${Math.random().toString(36).slice(2)}.log`);
      const r = spawnSync('sh', ['-c', 'exec "$@" >"$OUT" 2>&1 </dev/null', 'sh', 'wine', program, ...args],
        { env: { ...env, ...extraEnv, OUT: out }, timeout, stdio: 'ignore' });
      const output = existsSync(out) ? readFileSync(out, 'latin1') : '';
      return { status: r.status, output };
    },
    // Starts a program in this prefix without waiting; resolves `exited` with the exit status.
    start(program, args = [], { extraEnv = {}, wrap = [] } = {}) {
      const out = path.join(dir, `start-${Date.now()}.log`);
      const argv = [...wrap, 'sh', '-c', 'exec "$@" >"$OUT" 2>&1 </dev/null', 'sh', 'wine', program, ...args];
      const child = spawn(argv[0], argv.slice(1), { env: { ...env, ...extraEnv, OUT: out }, stdio: 'ignore' });
      return child;
    },
    kill() {
      spawnSync('wineserver', ['-k'], { env, stdio: 'ignore', timeout: 20000 });
    },
  };
  // A warm wineserver: later processes start in a tenth of a second instead of seconds.
  spawnSync('wineserver', ['-p'], { env, stdio: 'ignore', timeout: 20000 });
  pfx.run('cmd', ['/c', 'exit']);
  cleanups.push(() => pfx.kill());
  return pfx;
}

let sharedPrefix;
function filePrefix() {
  sharedPrefix ??= winePrefix();
  return sharedPrefix;
}

// ---- The bridge -------------------------------------------------------------------------------

// Something accepts TCP connections on host:port.
export function accepts(port = 6460, host = '127.0.0.1', timeout = 300 * slow) {
  return new Promise((resolve) => {
    const s = net.connect({ port, host });
    const done = (ok) => { s.destroy(); resolve(ok); };
    s.setTimeout(timeout, () => done(false));
    s.on('connect', () => done(true));
    s.on('error', () => done(false));
  });
}

// Starts the bridge with settings of its own and a recording browser launcher.
//   settings: object written as pont.json (the bridge's layout); settingsRaw: bytes as given
//   env: extra environment; wrap: argv prefix (e.g. ['ip', 'netns', 'exec', 'x']); netns: shorthand
//   waitPanel: wait until 127.0.0.1:6460 accepts (not with netns: the panel is elsewhere then)
//   prefix (wine): a prefix from winePrefix() to use instead of this file's shared one
//   exe (wine): the Windows path of the executable to start instead of the build's (an installed copy)
//   prepare: called with the settings file's path right before the start, to arrange the file or
//   its folder in ways that settings/settingsRaw cannot (a folder in its place, its owner...)
export async function startBridge({ settings, settingsRaw, env = {}, wrap = [], netns, waitPanel = true, prefix, args = [], prepare, exe } = {}) {
  if (netns) wrap = ['ip', 'netns', 'exec', netns, ...wrap];
  if (!existsSync(bridgeExe)) throw new Error(`no bridge build at ${bridgeExe}`);
  const dir = tempDir('pont-run-');
  const browser = fakeBrowser(dir);
  let child, cfgFile, wine;
  if (target === 'native') {
    const config = path.join(dir, 'config');
    cfgFile = path.join(config, 'TavrinsLight', 'pont.json');
    writeSettings(cfgFile, settings, settingsRaw);
    await prepare?.(cfgFile);
    const argv = [...wrap, bridgeExe, ...args];
    child = spawn(argv[0], argv.slice(1), {
      cwd: dir,
      env: { ...process.env, ...sanitizerEnv(dir), XDG_CONFIG_HOME: config, HOME: path.join(dir, 'home'), PATH: `${browser.bin}:${process.env.PATH}`, ...env },
      stdio: 'ignore',
    });
  } else {
    wine = prefix ?? filePrefix();
    cfgFile = path.join(wine.appData, 'TavrinsLight', 'pont.json');
    rmSync(cfgFile, { force: true });
    writeSettings(cfgFile, settings, settingsRaw);
    await prepare?.(cfgFile);
    child = wine.start(exe ?? bridgeExe, args, { wrap, extraEnv: { PATH: `${browser.bin}:${process.env.PATH}`, ...env } });
  }
  let exitCode = null;
  // Resolves with the exit code once the bridge has ended; rejects with the report when a sanitizer
  // wrote one, so that the test that awaits the end (or stop()) fails with it.
  if (!netns) runningHere.add(child);
  const exited = new Promise((resolve, reject) => child.on('exit', (code, signal) => {
    exitCode = code ?? (signal ? 128 : 1);
    runningHere.delete(child);
    const reports = sanitizerReports(dir);
    if (reports) reject(new Error(`the bridge (exit code ${exitCode}) left sanitizer reports:\n${reports}`));
    else resolve(exitCode);
  }));
  exited.catch(() => {});  // awaited later, or checked when the file ends
  let observed = false;  // a test has taken `exited` (or called stop()) and so sees the reports
  const handle = {
    pid: child.pid,
    dir,
    cfgFile,
    get exited() { observed = true; return exited; },
    wine,
    get running() { return exitCode === null; },
    // Per browser start, the number of sockets the browser launcher inherited.
    browserSockets() {
      const f = path.join(dir, 'browser-sockets.log');
      return existsSync(f) ? readFileSync(f, 'utf8').split('\n').filter(Boolean).map(Number) : [];
    },
    openedUrls() {
      return existsSync(browser.log) ? readFileSync(browser.log, 'utf8').split('\n').filter(Boolean) : [];
    },
    // Ends the bridge by its PID and waits until its panel port is free, so that the next start is a
    // first one (under Wine the wineserver may hold the socket a moment longer than the process).
    // While another bridge of this file runs, the port is that one's: there is nothing to wait for.
    async stop() {
      observed = true;
      if (exitCode === null) {
        try { process.kill(child.pid, 'SIGKILL'); } catch { /* gone */ }
      }
      const code = await exited;
      if (!netns && runningHere.size === 0) {
        await waitFor(async () => !(await accepts()), { timeout: 20000 * slow, interval: 100, what: 'the panel port to be free' }).catch(() => {});
      }
      return code;
    },
    state: () => panelJSON('/api/state'),
  };
  cleanups.push(() => {
    if (exitCode === null) try { process.kill(child.pid, 'SIGKILL'); } catch { /* gone */ }
    // A bridge whose end nobody awaited: its reports still fail the file.
    const reports = observed ? '' : sanitizerReports(dir);
    if (reports) {
      process.stderr.write(`sanitizer reports of the bridge started in ${dir}:\n${reports}\n`);
      process.exitCode = 1;
    }
  });
  if (waitPanel && !netns) {
    try {
      await waitFor(async () => exitCode !== null || accepts(),
        { timeout: (target === 'wine' ? 30000 : 10000) * slow, what: 'the panel on 127.0.0.1:6460' });
    } catch (e) {
      // Nobody gets a handle to this bridge: end it here, or it keeps the test file from ending.
      await handle.stop();
      throw e;
    }
    if (exitCode !== null) {
      observed = true;
      const code = await exited;  // throws the sanitizer reports, if any
      throw new Error(`bridge exited with ${code} before its panel answered`);
    }
  }
  return handle;
}

// ---- Sanitizer builds -------------------------------------------------------------------------

// Options for the sanitizer runtimes of an ASan/UBSan or TSan build (a plain build ignores them).
// Reports go to files in the run's folder, one per process, and the first error ends the process.
// Leaks are looked for whenever the bridge ends by itself (a hand-over, the stop request, the end
// of serving); one ended by a signal, as stop() does, is not checked. Only sanitized programs read
// these variables: the bridge's children (the recording xdg-open, a shell) are not affected.
function sanitizerEnv(dir) {
  const logs = path.join(dir, 'sanitizer');
  mkdirSync(logs, { recursive: true });
  const log = `log_path=${path.join(logs, 'report')}`;
  return {
    ASAN_OPTIONS: `${log}:halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1`,
    UBSAN_OPTIONS: `${log}:halt_on_error=1:print_stacktrace=1`,
    TSAN_OPTIONS: `${log}:halt_on_error=1:second_deadlock_stack=1`,
  };
}

// The text of every report that the sanitizers wrote for the run in `dir`, or '' when there is none.
export function sanitizerReports(dir) {
  const logs = path.join(dir, 'sanitizer');
  if (!existsSync(logs)) return '';
  return readdirSync(logs).sort()
    .map((f) => `--- ${f}\n${readFileSync(path.join(logs, f), 'utf8')}`)
    .join('\n');
}

function writeSettings(file, settings, settingsRaw) {
  if (settings === undefined && settingsRaw === undefined) return;
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, settingsRaw ?? settingsText(settings));
}

// ---- Talking to the panel ---------------------------------------------------------------------

// fetch() on the panel; the Host header is 127.0.0.1:6460.
// Bounded in time: a request that gets no answer fails after `timeout` ms instead of hanging.
export async function panelGet(p, init = {}, { timeout = 5000 * slow } = {}) {
  return fetch(new URL(p, panelURL), { signal: AbortSignal.timeout(timeout), ...init });
}

export async function panelJSON(p) {
  const r = await panelGet(p);
  if (!r.ok) throw new Error(`GET ${p}: ${r.status}`);
  return r.json();
}

// Sends bytes as they stand and collects the answer until the server closes the connection, or
// until `timeout` ms have passed (then `closed` is false).
export function rawHttp(bytes, { port = 6460, host = '127.0.0.1', timeout = 3000 * slow } = {}) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const chunks = [];
    const s = net.connect({ port, host });
    let settled = false;
    const finish = (closed) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      s.destroy();
      const buffer = Buffer.concat(chunks);
      resolve({ buffer, text: buffer.toString('utf8'), closed, elapsed: Date.now() - started, ...parseResponse(buffer) });
    };
    const timer = setTimeout(() => finish(false), timeout);
    s.on('connect', () => { if (bytes !== undefined && bytes !== null && bytes.length) s.write(bytes); });
    s.on('data', (d) => chunks.push(d));
    s.on('end', () => finish(true));
    s.on('close', () => finish(true));
    s.on('error', (e) => { if (!chunks.length && !settled) { settled = true; clearTimeout(timer); reject(e); } else finish(true); });
  });
}

// Status, headers (lower-case names) and body of the first response in a buffer.
export function parseResponse(buffer) {
  const end = buffer.indexOf('\r\n\r\n');
  if (end < 0) return { status: null, headers: {}, body: Buffer.alloc(0) };
  const head = buffer.subarray(0, end).toString('latin1').split('\r\n');
  const status = Number(head[0].split(' ')[1]);
  const headers = {};
  for (const line of head.slice(1)) {
    const i = line.indexOf(':');
    headers[line.slice(0, i).trim().toLowerCase()] = line.slice(i + 1).trim();
  }
  let body = buffer.subarray(end + 4);
  if (headers['content-length'] !== undefined) body = body.subarray(0, Number(headers['content-length']));
  return { status, headers, body };
}
