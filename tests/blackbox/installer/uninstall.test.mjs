// The bridge's own uninstall under Wine: installed by the real installer, removed by running the
// uninstall entry's command line the way the system's list of programs runs it (CreateProcessW).
// A running bridge is stopped through the system's process list and its window, for real; cmd, ping
// and rmdir are Wine's own.
import { isolate, target, accepts, waitFor } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, afterEach, test } from 'node:test';
import {
  answer, bridgeProcesses, builtBridge, casePrefix, endAll, endCases, gone, installerExe, nextBox, processes,
  regQuery, runKey, sleep, uninstallKey, watchWindows,
} from './desktop.mjs';

afterEach(endCases);
after(endAll);

const skip = target !== 'wine' && 'the uninstall belongs to the Windows installation: it runs under Wine only';

// Places what the uninstall must remove or keep: both shortcut files, the settings file, and
// neighbours of the install folder that are not ours.
function placeFiles(c) {
  const files = {
    startMenu: c.linux(c.win.startMenuLink),
    desktop: c.linux(c.win.desktopLink),
    settings: c.linux(`${c.win.appData}\\TavrinsLight\\pont.json`),
    neighbour: c.linux(`${c.win.localAppData}\\Programs\\Other\\keep.txt`),
    profile: c.linux(`${c.win.profile}\\keep.txt`),
  };
  for (const [name, file] of Object.entries(files)) {
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, name);
  }
  return files;
}

async function install(c) {
  const seen = new Set();
  const installer = c.start(installerExe);
  answer(await nextBox(c, seen), 'Return');
  answer(await nextBox(c, seen), 'Return');
  assert.equal(await installer.exit, 0);
  const [bridge] = await waitFor(() => {
    const p = bridgeProcesses(c);
    return p.length ? p : null;
  }, { timeout: 30000, what: 'the installed bridge' });
  await waitFor(() => accepts(), { timeout: 30000, what: 'the panel' });
  return bridge;
}

// The uninstall shows nothing at all: no box, and no console of cmd (which runs without a window;
// the registry is changed and the running bridge stopped in-process).
const nothingShown = () => watchWindows(() => false);

test('uninstall through the entry\'s command line: shortcuts, entry and the running bridge gone, the folder later, the settings kept', { skip }, async () => {
  const c = await casePrefix("Zoé d'Arc & co");
  const running = await install(c);
  const files = placeFiles(c);
  const line = regQuery(c, uninstallKey).UninstallString.data;
  assert.equal(line, `"${c.win.exe}" --desinstaller`);
  // The operator had turned on the start with Windows; another program's value stays.
  for (const [name, data] of [['TavrinsLightPont', `"${c.win.exe}" --ouverture-session`], ['Other', 'other.exe']])
    assert.equal(c.pfx.run('reg', ['add', runKey, '/v', name, '/t', 'REG_SZ', '/d', data, '/f']).status, 0);

  const windows = nothingShown();
  assert.equal(await c.runLineAsync(line), 0, 'exit code 0');
  assert.equal(existsSync(files.startMenu), false, 'Start-menu shortcut deleted');
  assert.equal(existsSync(files.desktop), false, 'desktop shortcut deleted');
  assert.equal(regQuery(c, uninstallKey), null, 'uninstall entry deleted');
  assert.deepEqual(regQuery(c, runKey), { Other: { type: 'REG_SZ', data: 'other.exe' } }, 'the start with Windows removed, nothing else');
  // Stopped before the uninstall ended: it closed when asked (its panel is gone at once).
  await waitFor(() => gone(running.pid), { timeout: 10000, what: 'the running bridge to end' });
  assert.equal(await accepts(), false, 'its panel no longer answers');
  assert.ok(existsSync(c.linux(c.win.folder)), 'the folder stays until the uninstalling bridge has ended');

  await waitFor(() => !existsSync(c.linux(c.win.folder)), { timeout: 20000, what: 'the folder removal' });
  assert.deepEqual(windows.stop(), [], 'nothing shown, not even the removal\'s console');
  assert.equal(readFileSync(files.settings, 'utf8'), 'settings', 'the settings file stays');
  assert.equal(readFileSync(files.neighbour, 'utf8'), 'neighbour', 'a neighbour in Programs stays');
  assert.equal(readFileSync(files.profile, 'utf8'), 'profile', 'the profile folder stays');

  // Again, with the folder still there (say its removal had failed) but the shortcuts and the
  // entry gone; the executable's path spelled in other case and with a doubled separator.
  mkdirSync(c.linux(c.win.folder));
  copyFileSync(builtBridge, c.linux(c.win.exe));
  const respelled = c.win.exe.replace(/^C:\\users/, 'c:\\USERS').replace('\\Programs\\', '\\Programs\\\\');
  const again = nothingShown();
  assert.equal(await c.runLineAsync(`"${respelled}" --desinstaller`), 0, 'a second uninstall exits 0');
  await waitFor(() => !existsSync(c.linux(c.win.folder)), { timeout: 20000, what: 'the folder removal' });
  assert.deepEqual(again.stop(), [], 'quietly');
  assert.equal(readFileSync(files.settings, 'utf8'), 'settings');
});

// Folders the uninstall must not remove although the bridge runs from them: a copy elsewhere, and
// the install folder itself when its path holds a character that cmd expands between quotes.
const kept = [
  { what: 'a copy in another folder', user: 'tester', folder: (win) => `${win.profile}\\Downloads\\x y` },
  { what: 'the install folder with % in its path', user: '100%x% zoé', folder: (win) => win.folder },
];
for (const k of kept) {
  test(`"--desinstaller" from ${k.what}: the other steps run, that folder stays`, { skip }, async () => {
    const c = await casePrefix(k.user);
    const files = placeFiles(c);
    assert.equal(c.pfx.run('reg', ['add', uninstallKey, '/v', 'DisplayName', '/t', 'REG_SZ', '/d', 'x', '/f']).status, 0);
    const folder = k.folder(c.win);
    mkdirSync(c.linux(folder), { recursive: true });
    copyFileSync(builtBridge, c.linux(`${folder}\\TavrinsLightPont.exe`));
    writeFileSync(c.linux(`${folder}\\keep.txt`), 'keep');
    // A bridge running from that folder is stopped all the same.
    const running = c.runLineAsync(`"${folder}\\TavrinsLightPont.exe"`);
    await waitFor(() => accepts(), { timeout: 30000, what: 'the running bridge\'s panel' });

    // Further arguments after the first are ignored.
    assert.equal(c.runLine(`"${folder}\\TavrinsLightPont.exe" --desinstaller more`), 0);
    assert.deepEqual(processes(c, /rmdir/i), [], 'no removal started');
    assert.equal(existsSync(files.startMenu), false);
    assert.equal(existsSync(files.desktop), false);
    assert.equal(regQuery(c, uninstallKey), null);
    assert.equal(await running, 0, 'the running bridge closed when asked (its exit code as Windows reports it)');
    await sleep(5000); // longer than the removal's pause
    assert.equal(readFileSync(c.linux(`${folder}\\keep.txt`), 'utf8'), 'keep');
    assert.ok(existsSync(c.linux(`${folder}\\TavrinsLightPont.exe`)));
  });
}

test('only an exact first argument uninstalls: otherwise a normal start, nothing removed', { skip }, async () => {
  const c = await casePrefix('tester');
  const files = placeFiles(c);
  assert.equal(c.pfx.run('reg', ['add', uninstallKey, '/v', 'DisplayName', '/t', 'REG_SZ', '/d', 'x', '/f']).status, 0);
  mkdirSync(c.linux(c.win.folder), { recursive: true });
  copyFileSync(builtBridge, c.linux(c.win.exe));
  for (const args of [['--DESINSTALLER'], ['--desinstaller2'], ['x', '--desinstaller']]) {
    const bridge = c.start(c.win.exe, args);
    await waitFor(() => accepts(), { timeout: 30000, what: `the panel (${args.join(' ')})` });
    assert.ok(existsSync(files.startMenu) && existsSync(files.desktop), args.join(' '));
    assert.ok(regQuery(c, uninstallKey), args.join(' '));
    process.kill(bridge.pid, 'SIGKILL');
    await bridge.exit;
    await waitFor(async () => !(await accepts()), { timeout: 10000, what: 'the panel to close' });
  }
  assert.ok(existsSync(c.linux(c.win.exe)));
});

// Explorer or a virus scanner may hold a shortcut open for a moment (here a Windows test program
// holds the desktop shortcut, shared for reading only, for 1 s): the delete is tried again meanwhile
// and succeeds.
test('a shortcut held open for a moment is deleted all the same', { skip }, async (t) => {
  const c = await casePrefix('tester');
  const files = placeFiles(c);
  const folder = `${c.win.profile}\\Downloads\\held`;
  mkdirSync(c.linux(folder), { recursive: true });
  copyFileSync(builtBridge, c.linux(`${folder}\\TavrinsLightPont.exe`));
  const holder = await c.hold(c.win.desktopLink, 1000);
  t.after(holder.kill);
  assert.equal(c.runLine(`"${folder}\\TavrinsLightPont.exe" --desinstaller`), 0);
  assert.equal(await holder.exit, 0);
  assert.equal(existsSync(files.desktop), false, 'desktop shortcut deleted');
  assert.equal(existsSync(files.startMenu), false, 'Start-menu shortcut deleted');
});
