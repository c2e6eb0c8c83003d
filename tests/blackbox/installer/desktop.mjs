// A Windows desktop for the installer's tests: an Xvfb display of this test file's own, the message
// boxes on it (read through the Windows side, answered through the X server like a user's keys),
// and what a prefix holds (files, registry, running processes).
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import path from 'node:path';
import { buildWindows, sleep, tempDir, waitFor, winePrefix } from '../lib/bridge.mjs';

export const installerExe = path.join(buildWindows, 'installer', 'installer.exe');
export const builtBridge = path.join(buildWindows, 'bridge', 'TavrinsLightPont.exe');
const tools = path.join(buildWindows, 'tests', 'tools', 'wintest');
const boxtextExe = path.join(tools, 'boxtext.exe');
const runlineExe = path.join(tools, 'runline.exe');
const lnkinfoExe = path.join(tools, 'lnkinfo.exe');
export const holdExe = path.join(tools, 'holdfile.exe');

export const caption = "Tavrin's Dizur · Veve VID";
export const uninstallKey = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TavrinsLightBridge';
export const linkName = "Tavrin's Dizur - Veve VID.lnk";

// UTF-8 for xdotool's patterns and for the user names that Wine turns into profile folders.
const utf8 = { LC_ALL: 'C.UTF-8' };
Object.assign(process.env, utf8);

// ---- The X display ----------------------------------------------------------------------------

let xvfb;
// One Xvfb per test file, on a display number it picks itself (the X socket folder is shared by
// every namespace); ended by its PID when the file ends. Two files that start theirs at the same
// moment may pick the same number, and then one of them ends at once: it is started again.
export async function display() {
  if (xvfb) return xvfb.display;
  for (let tries = 1; ; tries++) {
    try {
      xvfb = await startXvfb();
      return xvfb.display;
    } catch (e) {
      if (tries === 3) throw e;
      await sleep(200 * tries);
    }
  }
}

async function startXvfb() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const end = () => { try { process.kill(child.pid, 'SIGTERM'); } catch { /* gone */ } };
  process.on('exit', end);
  try {
    const number = await new Promise((resolve, reject) => {
      let text = '';
      child.stdio[3].on('data', (d) => {
        text += d;
        if (text.includes('\n')) {
          child.stdio[3].destroy();
          resolve(text.trim());
        }
      });
      child.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
      setTimeout(() => reject(new Error('Xvfb did not report its display')), 20000);
    });
    return { child, display: `:${number}` };
  } catch (e) {
    end();
    process.off('exit', end);
    throw e;
  }
}

// Ends the prefixes made so far (each one's wineserver, and so every Windows process in it): call
// it after each case, so that no bridge of one case holds the panel port in the next, and so that
// the started bridges do not keep the test file alive. endAll also ends the display.
const prefixes = [];
export function endCases() {
  for (const c of prefixes.splice(0)) c.pfx.kill();
}

export function endAll() {
  endCases();
  if (xvfb) {
    try { process.kill(xvfb.child.pid, 'SIGTERM'); } catch { /* gone */ }
    xvfb = undefined;
  }
}

function xdotool(args) {
  return spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: xvfb.display }, encoding: 'utf8', timeout: 10000 });
}

// The ids of the visible windows titled with the installer's caption.
function captionWindows() {
  const r = xdotool(['search', '--onlyvisible', '--name', `^${caption}$`]);
  return r.stdout.split('\n').filter(Boolean);
}

// The titles of the visible windows (Wine's own desktop window is never mapped).
export function visibleWindows() {
  return xdotool(['search', '--onlyvisible', '--name', '.']).stdout.split('\n').filter(Boolean)
    .map((w) => xdotool(['getwindowname', w]).stdout.trim());
}

// Every visible window while it runs: samples the X server's mapped windows (by class, which Wine
// gives every window it maps, titled or not) every 50 ms until stop() is called, which returns
// the ones that `expected` does not match, once each, as "title (class)".
export function watchWindows(expected = (title) => title === caption) {
  const unexpected = new Set();
  const sample = () => {
    for (const w of xdotool(['search', '--onlyvisible', '--class', '.']).stdout.split('\n').filter(Boolean)) {
      const title = xdotool(['getwindowname', w]).stdout.trim();
      if (!expected(title)) unexpected.add(`${title} (${xdotool(['getwindowclassname', w]).stdout.trim()})`);
    }
  };
  const timer = setInterval(sample, 50);
  return {
    stop() {
      clearInterval(timer);
      sample();
      return [...unexpected];
    },
  };
}

// ---- A prefix for one case ----------------------------------------------------------------------

export const winPath = (linux) => 'Z:' + linux.replaceAll('/', '\\');

// A fresh prefix for the Windows user `user`, on this file's display (or on none, headless), with a
// recording xdg-open first on the Unix PATH (where Wine's browser launcher ends up).
export async function casePrefix(user, { headless = false } = {}) {
  const pfx = winePrefix({ user, display: headless ? undefined : await display() });
  const bin = path.join(pfx.dir, 'bin');
  mkdirSync(bin);
  const opened = path.join(pfx.dir, 'opened.log');
  writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${opened}'\n`);
  chmodSync(path.join(bin, 'xdg-open'), 0o755);
  const win = {
    profile: `C:\\users\\${user}`,
    localAppData: `C:\\users\\${user}\\AppData\\Local`,
    appData: `C:\\users\\${user}\\AppData\\Roaming`,
  };
  win.folder = `${win.localAppData}\\Programs\\TavrinsLight`;
  win.exe = `${win.folder}\\TavrinsLightPont.exe`;
  win.startMenuLink = `${win.appData}\\Microsoft\\Windows\\Start Menu\\Programs\\${linkName}`;
  win.desktopLink = `${win.profile}\\Desktop\\${linkName}`;
  // Wine makes only AppData for a user it has not booted: the Desktop folder that every Windows
  // profile has is made here (the Start menu's folder is the installer's to make).
  mkdirSync(path.join(pfx.profile, 'Desktop'), { recursive: true });
  const c = {
    pfx, user, win,
    // The Linux path of a Windows path on drive C: of this prefix.
    linux: (w) => path.join(pfx.prefix, 'drive_c', ...w.replace(/^C:\\/i, '').split('\\')),
    env: { ...utf8, PATH: `${bin}:${process.env.PATH}` },
    openedUrls: () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []),
  };
  prefixes.push(c);
  c.start = (program, args = []) => {
    const child = pfx.start(program, args, { extraEnv: c.env });
    child.exit = new Promise((resolve) => child.on('exit', (code, signal) => resolve(code ?? signal)));
    return child;
  };
  // Holds the Windows file open for `ms` as a virus scanner may (shared for reading only), started
  // from `program` (holdfile.exe, or a copy of it at another path) through runline, so that `exit`
  // resolves with the exit code as Windows reports it; resolves once the file is held.
  c.hold = async (file, ms, program = winPath(holdExe)) => {
    const ready = `held-${Date.now()}-${Math.random().toString(36).slice(2)}`;
    const exit = c.runLineAsync(`"${program}" "${file}" ${ms} "${c.win.profile}\\${ready}"`);
    await waitFor(() => existsSync(c.linux(`${c.win.profile}\\${ready}`)), { timeout: 20000, interval: 20, what: `${file} held` });
    const [{ pid }] = processes(c, new RegExp(ready));
    return { pid, exit, kill: () => { try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ } } };
  };
  // Runs a Windows command line through CreateProcessW as the system's list of programs does.
  c.runLine = (line) => {
    const file = path.join(pfx.dir, `line-${Date.now()}.txt`);
    writeFileSync(file, line);
    return pfx.run(runlineExe, [winPath(file)], { extraEnv: c.env }).status;
  };
  // The same without blocking this process, so that watchWindows samples while it runs; resolves
  // with the exit status.
  c.runLineAsync = (line) => {
    const file = path.join(pfx.dir, `line-${Date.now()}.txt`);
    writeFileSync(file, line);
    return c.start(runlineExe, [winPath(file)]).exit;
  };
  // What the shortcut file says, as the Shell's link object reads it: target, arguments, working
  // folder, icon and its index, description; null when it cannot be loaded.
  c.shortcut = (link) => {
    const out = path.join(pfx.dir, `lnk-${Date.now()}-${Math.random().toString(36).slice(2)}.json`);
    const r = pfx.run(lnkinfoExe, [winPath(out), link]);
    return r.status === 0 && existsSync(out) ? JSON.parse(readFileSync(out, 'utf8').trim()) : null;
  };
  return c;
}

export const runKey = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run';

// ---- Message boxes --------------------------------------------------------------------------------

// Waits for a message box that was not there before, and reads it from the Windows side: caption,
// owner, text, buttons (the default one marked), never a box that `seen` says was read already.
// Returns it with its X window for the answer.
export async function nextBox(c, seen = new Set(), { timeout = 30000 } = {}) {
  const win = await waitFor(() => captionWindows().find((w) => !seen.has(w)), { timeout, interval: 50, what: 'a message box' });
  seen.add(win);
  const out = path.join(c.pfx.dir, `box-${Date.now()}.json`);
  const read = [...seen].filter((s) => s.startsWith('hwnd:')).map((s) => s.slice(5));
  const r = c.pfx.run(boxtextExe, [winPath(out), String(timeout), ...read]);
  if (r.status !== 0 || !existsSync(out)) throw new Error(`cannot read the message box (${r.status})`);
  const box = JSON.parse(readFileSync(out, 'utf8').trim());
  seen.add(`hwnd:${box.hwnd}`);
  return { ...box, win, text: box.texts.join('\n') };
}

// The user's answer, by keyboard on the focused box ("Return" takes the default button).
export function answer(box, key) {
  const r = xdotool(['windowfocus', '--sync', box.win, 'key', key]);
  if (r.status !== 0) throw new Error(`xdotool: ${r.stderr}`);
}

// ---- What the prefix holds --------------------------------------------------------------------

export const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

// The values of a registry key as `reg query` lists them, or null when the key does not exist.
// reg writes in the console's OEM code page (437 for Wine's default English locale).
export function regQuery(c, key) {
  const r = c.pfx.run('reg', ['query', key], { extraEnv: c.env });
  if (r.status !== 0) return null;
  const text = spawnSync('iconv', ['-f', 'CP437', '-t', 'UTF-8'], { input: Buffer.from(r.output, 'latin1') }).stdout.toString('utf8');
  const values = {};
  for (const line of text.split(/\r?\n/)) {
    const m = /^ {4}(\S+) {4}(REG_\w+) {4}(.*)$/.exec(line);
    if (m) values[m[1]] = { type: m[2], data: m[3] };
  }
  return values;
}

// Processes of this prefix whose command line matches: { pid, cmdline, cwd }.
export function processes(c, pattern) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const environ = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (!environ.includes(`WINEPREFIX=${c.pfx.prefix}`)) continue;
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean).join(' ');
      if (!pattern.test(cmdline)) continue;
      let cwd = null;
      try { cwd = readlinkSync(`/proc/${pid}/cwd`); } catch { /* gone meanwhile */ }
      found.push({ pid: Number(pid), cmdline, cwd });
    } catch { /* gone meanwhile, or not ours to read */ }
  }
  return found;
}

export const bridgeProcesses = (c) => processes(c, /TavrinsLightPont\.exe/i);

export function gone(pid) {
  try {
    process.kill(pid, 0);
    return false;
  } catch {
    return true;
  }
}

export { sleep, tempDir };
