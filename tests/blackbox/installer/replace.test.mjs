// The installer replacing the bridge executable under Wine, where a plain write in place would go
// wrong: the old image still held for a moment after the old bridge has ended (as a scanner or the
// system may hold it), held for longer than the installer waits, and a disk that fills up during the
// write. The old executable is the program of
// an earlier build (the same bytes with others after them). This file runs in a private mount
// namespace of its own (isolateMounts), so that its small tmpfs exists for its installer only.
import { isolate, isolateMounts, target, accepts, waitFor } from '../lib/bridge.mjs';
isolate();
if (target === 'wine') isolateMounts();

import { execFileSync } from 'node:child_process';
import assert from 'node:assert/strict';
import { appendFileSync, copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, statfsSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, afterEach, test } from 'node:test';
import {
  answer, bridgeProcesses, builtBridge, caption, casePrefix, endAll, endCases, gone, installerExe, nextBox, regQuery, sha256, sleep,
  uninstallKey, visibleWindows,
} from './desktop.mjs';

afterEach(endCases);
after(endAll);

const skip = target !== 'wine' && 'the installer is a Windows program: it runs under Wine only';
const failurePrefix = "L'installation a échoué : ";
const exeName = 'TavrinsLightPont.exe';

// A case with an earlier build installed (not running), or running when `running` is set.
async function earlierInstall(user, { running = false } = {}) {
  const c = await casePrefix(user);
  const exe = c.linux(c.win.exe);
  mkdirSync(path.dirname(exe), { recursive: true });
  copyFileSync(builtBridge, exe);
  appendFileSync(exe, Buffer.from('an earlier build'));
  c.earlier = sha256(exe);
  c.exe = exe;
  c.folder = path.dirname(exe);
  if (running) {
    c.old = c.runLineAsync(`"${c.win.exe}"`);
    [c.running] = await waitFor(() => {
      const p = bridgeProcesses(c);
      return p.length ? p : null;
    }, { timeout: 30000, what: 'the earlier bridge' });
    await waitFor(() => accepts(), { timeout: 30000, what: 'the earlier panel' });
  }
  return c;
}

// Runs the installer up to its second box (after "Yes"), which it returns.
async function secondBox(c) {
  const seen = new Set();
  c.installer = c.start(installerExe);
  answer(await nextBox(c, seen), 'Return');
  return nextBox(c, seen, { timeout: 60000 });
}

function assertFailureBox(box, op, winPath, message) {
  assert.equal(box.caption, caption);
  assert.deepEqual(box.buttons.map((b) => b.text), ['OK']);
  const prefix = `${failurePrefix}${op} ${winPath}: `;
  assert.ok(box.text.startsWith(prefix), `"${box.text}" does not begin with "${prefix}"`);
  assert.match(box.text.slice(prefix.length), message, box.text);
}

// After a failure: the earlier executable as it was, nothing beside it, nothing registered, no
// shortcut made, no bridge started, no other box.
async function assertNothingChanged(c, besides = []) {
  assert.equal(sha256(c.exe), c.earlier, 'the earlier executable byte for byte');
  assert.deepEqual(readdirSync(c.folder).sort(), [exeName, ...besides].sort(), 'no new file left beside it');
  assert.equal(regQuery(c, uninstallKey), null, 'no registry value');
  assert.equal(existsSync(c.linux(c.win.startMenuLink)) || existsSync(c.linux(c.win.desktopLink)), false, 'no shortcut');
  await sleep(1000);
  assert.deepEqual(bridgeProcesses(c), [], 'no bridge started');
  assert.deepEqual(visibleWindows(), [], 'no other box');
}

test('the old image still held for 3 s beside the running bridge: the installer stops it, waits, replaces it, and goes on', { skip }, async () => {
  const c = await earlierInstall('tester h', { running: true });
  const holder = await c.hold(c.win.exe, 3000);
  const done = await secondBox(c);
  assert.ok(done.text.startsWith("C'est installé\u00a0!"), done.text);
  assert.equal(await c.old, 0, 'the earlier bridge closed when asked');
  assert.equal(await holder.exit, 0, 'the file was held until the holder let go');

  assert.equal(sha256(c.exe), sha256(builtBridge), 'replaced by the build');
  assert.deepEqual(readdirSync(c.folder), [exeName], 'nothing left beside it');
  assert.ok(existsSync(c.linux(c.win.startMenuLink)) && existsSync(c.linux(c.win.desktopLink)), 'both shortcuts');
  assert.ok(regQuery(c, uninstallKey), 'the uninstall entry');

  answer(done, 'Return');
  assert.equal(await c.installer.exit, 0);
  await waitFor(() => bridgeProcesses(c).length > 0, { timeout: 30000, what: 'the new bridge' });
  await waitFor(() => accepts(), { timeout: 30000, what: 'the new panel' });
  // Once it serves: while Wine still loads a program, its working folder is one of Wine's own.
  const [bridge] = bridgeProcesses(c);
  assert.equal(bridge?.cwd, c.folder, 'started in the install folder');
});

test('the old executable held for longer than the installer waits: the failure box names the replacement, the old one stays', { skip }, async (t) => {
  const c = await earlierInstall('tester l');
  const holder = await c.hold(c.win.exe, 60000);
  t.after(holder.kill);
  const failure = await secondBox(c);
  t.diagnostic(failure.text);
  // A sharing violation or a denied access, as the system words it (Wine: "Access denied.").
  assertFailureBox(failure, 'rename', c.win.exe, /used by another process|access (is )?denied/i);
  answer(failure, 'Return');
  assert.equal(await c.installer.exit, 0);
  assert.ok(!gone(holder.pid), 'the file was still held throughout');
  holder.kill();
  await assertNothingChanged(c);
});

test('a disk that fills up while the new executable is written: the failure box, the old one byte for byte, no part file', { skip }, async (t) => {
  const c = await earlierInstall('tester d');
  // A smaller earlier build: the room it leaves would not hold the new one either, so a write in
  // its place would run out of space too, half-way through.
  const saved = path.join(c.pfx.dir, 'earlier.exe');
  writeFileSync(saved, Buffer.concat([readFileSync(builtBridge).subarray(0, 1 << 20), Buffer.from('an earlier build')]));
  c.earlier = sha256(saved);
  // A tmpfs as the install folder with the earlier executable in it and a little room, then filled.
  execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=4m,mode=0755', 'pont-installer-full', c.folder]);
  t.after(() => execFileSync('umount', ['-l', c.folder]));
  copyFileSync(saved, c.exe);
  assert.equal(sha256(c.exe), c.earlier);
  const filler = path.join(c.folder, 'filler');
  try {
    writeFileSync(filler, Buffer.alloc(8 << 20, 0x55));
  } catch (e) {
    assert.equal(e.code, 'ENOSPC');
  }
  assert.equal(statfsSync(c.folder).bavail, 0, 'the tmpfs is full');

  const failure = await secondBox(c);
  t.diagnostic(failure.text);
  // Where the disk ran out: at the first or a later write, or when the last blocks went out.
  const op = /^L'installation a échoué : (\w+) /.exec(failure.text)?.[1];
  assert.ok(['write', 'close'].includes(op), failure.text);
  assertFailureBox(failure, op, `${c.win.exe}.new`, /space|disk/i);
  answer(failure, 'Return');
  assert.equal(await c.installer.exit, 0);
  await assertNothingChanged(c, ['filler']);
});
