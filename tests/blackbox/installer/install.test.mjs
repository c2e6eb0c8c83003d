// The installer under Wine: the real installer.exe on an Xvfb desktop, its message boxes read and
// answered like a user would, each case in a fresh prefix. Profile folders with an apostrophe, a
// blank and an accent (Wine names the profile after USER) test the quoting for real.
import { isolate, target, accepts, panelURL, waitFor } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { appendFileSync, copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, afterEach, test } from 'node:test';
import {
  answer, bridgeProcesses, holdExe, builtBridge, caption, casePrefix, endAll, endCases, gone, installerExe, nextBox, regQuery, runKey,
  sha256, sleep, uninstallKey, visibleWindows, watchWindows,
} from './desktop.mjs';

afterEach(endCases);
after(endAll);

const skip = target !== 'wine' && 'the installer is a Windows program: it runs under Wine only';

const confirmText = "Installer Tavrin's Dizur · Veve VID sur cet ordinateur ?\n\n"
  + 'Le pont relie votre console lumière (Art-Net, sACN) aux téléphones du public.';
const nb = '\u00a0';
const firewallHint = `Le pont va s'ouvrir dans votre navigateur. Si le pare-feu Windows demande d'autoriser «${nb}Tavrin's Dizur · Veve VID${nb}», `
  + `cochez le type de réseau de la console lumière et cliquez sur «${nb}Autoriser l’accès${nb}».\n\n`;
const sessionHint = `Pour que le pont démarre avec Windows, cochez «${nb}Démarrer le pont à l’ouverture de la session Windows${nb}» `
  + 'dans les réglages du panneau.';
const doneText = `C'est installé${nb}!\n\n${firewallHint}`
  + `Vous le retrouverez ensuite dans le menu Démarrer et sur le bureau${nb}: «${nb}Tavrin's Dizur - Veve VID${nb}».\n\n${sessionHint}`;

function assertBox(box, text, buttons) {
  assert.equal(box.caption, caption);
  assert.equal(box.owner, false, 'no owner window');
  assert.equal(box.text, text);
  assert.deepEqual(box.buttons.map((b) => b.text.replace('&', '')), buttons);
  assert.equal(box.buttons.find((b) => b.default)?.text.replace('&', ''), buttons[0], 'the first button is the default');
}

// The nine values of the uninstall entry for an executable in `folder`.
function entryTable(win) {
  return {
    DisplayName: { type: 'REG_SZ', data: "Tavrin's Dizur · Veve VID" },
    Publisher: { type: 'REG_SZ', data: "Tavrin's Tech" },
    DisplayVersion: { type: 'REG_SZ', data: '1.0.0' },
    DisplayIcon: { type: 'REG_SZ', data: win.exe },
    InstallLocation: { type: 'REG_SZ', data: win.folder },
    UninstallString: { type: 'REG_SZ', data: `"${win.exe}" --desinstaller` },
    NoModify: { type: 'REG_DWORD', data: '0x1' },
    NoRepair: { type: 'REG_DWORD', data: '0x1' },
    EstimatedSize: { type: 'REG_DWORD', data: '0x2328' },
  };
}

async function assertPanelFromInstallFolder(c) {
  await waitFor(() => bridgeProcesses(c).length > 0, { timeout: 30000, what: 'the installed bridge' });
  await waitFor(() => accepts(), { timeout: 30000, what: 'the panel' });
  // Read once it serves: while Wine is still loading a program, the process's working folder is
  // one of Wine's own, not yet the one it was started in.
  const found = bridgeProcesses(c);
  assert.equal(found.length, 1, 'one bridge');
  const [bridge] = found;
  assert.match(bridge.cmdline, /TavrinsLightPont\.exe$/);
  assert.ok(bridge.cmdline.toLowerCase().startsWith(c.win.exe.toLowerCase()), `started by its full path: ${bridge.cmdline}`);
  assert.equal(bridge.cwd, c.linux(c.win.folder), 'started in the install folder');
  await waitFor(() => c.openedUrls().includes(panelURL), { timeout: 15000, what: 'the bridge opening its panel' });
  return bridge;
}

// Both shortcuts as the Shell reads them: the installed executable, started in its folder with no
// arguments, with its own icon.
function assertShortcuts(c) {
  for (const link of [c.win.startMenuLink, c.win.desktopLink]) {
    assert.deepEqual(c.shortcut(link), {
      target: c.win.exe, arguments: '', workDir: c.win.folder, icon: c.win.exe, iconIndex: 0,
      description: "Tavrin's Dizur - Veve VID",
    }, link);
  }
}

test('"No": nothing is created, nothing started, exit code 0', { skip }, async () => {
  const c = await casePrefix("O'Hara Zoé");
  const installer = c.start(installerExe);
  const box = await nextBox(c);
  assertBox(box, confirmText, ['Yes', 'No']);
  answer(box, 'n');
  assert.equal(await installer.exit, 0);
  assert.equal(existsSync(c.linux(`${c.win.localAppData}\\Programs`)), false, 'no folder');
  assert.equal(regQuery(c, uninstallKey), null, 'no uninstall entry');
  await sleep(1000);
  assert.deepEqual(bridgeProcesses(c), [], 'no bridge started');
});

test('no display, so no box can be shown: the same as "No"', { skip }, async () => {
  const c = await casePrefix('tester', { headless: true });
  const installer = c.start(installerExe);
  assert.equal(await installer.exit, 0);
  assert.equal(existsSync(c.linux(`${c.win.localAppData}\\Programs`)), false);
  assert.deepEqual(bridgeProcesses(c), []);
});

test('"Yes": the executable byte for byte, the nine values, both shortcuts, the done box, the bridge started; no other window', { skip }, async () => {
  const c = await casePrefix("O'Hara Zoé");
  const seen = new Set();
  const installer = c.start(installerExe);
  const confirm = await nextBox(c, seen);
  assertBox(confirm, confirmText, ['Yes', 'No']);
  // From the first box to the bridge's start nothing but the installer's boxes shows: the stop of a
  // running bridge, the shortcuts and the registry values are all made in-process.
  const windows = watchWindows();
  answer(confirm, 'Return'); // Yes is the default button
  const done = await nextBox(c, seen);
  assertBox(done, doneText, ['OK']);
  assert.equal(sha256(c.linux(c.win.exe)), sha256(builtBridge), 'the installed executable is the build');
  assert.deepEqual(readdirSync(c.linux(c.win.folder)), ['TavrinsLightPont.exe'], 'nothing beside it');
  assert.deepEqual(regQuery(c, uninstallKey), entryTable(c.win));
  assertShortcuts(c);
  assert.equal(regQuery(c, runKey)?.TavrinsLightPont, undefined, 'no start with Windows until the operator asks for it');

  assert.deepEqual(bridgeProcesses(c), [], 'the bridge starts only once the done box is closed');
  answer(done, 'Return');
  assert.equal(await installer.exit, 0);
  assert.deepEqual(windows.stop(), [], 'no window but the boxes');
  const bridge = await assertPanelFromInstallFolder(c);
  assert.ok(!gone(bridge.pid), 'the bridge outlives the installer');
});

test('a shortcut folder that cannot be written: the done box names that shortcut and how to start without it; the rest is installed', { skip }, async () => {
  const c = await casePrefix('tester s');
  // A file where the desktop folder belongs: no shortcut can be saved in it.
  const desktop = c.linux(`${c.win.profile}\\Desktop`);
  rmSync(desktop, { recursive: true, force: true });
  writeFileSync(desktop, 'not a folder');
  const seen = new Set();
  const installer = c.start(installerExe);
  answer(await nextBox(c, seen), 'Return');
  const done = await nextBox(c, seen);
  assert.equal(done.caption, caption);
  const missed = `Le raccourci du bureau n'a pas pu être créé (${c.win.desktopLink}${nb}: `;
  assert.ok(done.text.startsWith(`C'est installé${nb}!\n\n${firewallHint}`
    + `Vous le retrouverez ensuite dans le menu Démarrer${nb}: «${nb}Tavrin's Dizur - Veve VID${nb}».\n\n${missed}`), done.text);
  const reason = done.text.slice(done.text.indexOf(missed) + missed.length).split(').\n')[0];
  assert.ok(reason.length > 3, `the system's reason: ${done.text}`);
  assert.ok(done.text.endsWith(`).\nSans lui, lancez le pont par l'autre raccourci, ou ouvrez TavrinsLightPont.exe dans le dossier ${c.win.folder}.\n\n${sessionHint}`), done.text);

  assert.deepEqual(c.shortcut(c.win.startMenuLink)?.target, c.win.exe, 'the Start-menu shortcut is made');
  assert.equal(readFileSync(desktop, 'utf8'), 'not a folder');
  assert.deepEqual(regQuery(c, uninstallKey), entryTable(c.win), 'the uninstall entry is written');
  answer(done, 'Return');
  assert.equal(await installer.exit, 0);
  await assertPanelFromInstallFolder(c);
});

test('installing again while a bridge runs: it closes when asked, its executable replaced, the new one started; the start with Windows kept', { skip }, async () => {
  const c = await casePrefix('tester b');
  // An earlier build: the same program with other bytes at its end.
  const exe = c.linux(c.win.exe);
  mkdirSync(path.dirname(exe), { recursive: true });
  copyFileSync(builtBridge, exe);
  appendFileSync(exe, Buffer.from('an earlier build'));
  // Through runline, which reports the exit code as Windows gives it.
  const old = c.runLineAsync(`"${c.win.exe}"`);
  const [running] = await waitFor(() => {
    const p = bridgeProcesses(c);
    return p.length ? p : null;
  }, { timeout: 30000, what: 'the earlier bridge' });
  await waitFor(() => accepts(), { timeout: 30000, what: 'the earlier panel' });
  // The operator had turned on the start with Windows.
  const run = `"${c.win.exe}" --ouverture-session`;
  assert.equal(c.pfx.run('reg', ['add', runKey, '/v', 'TavrinsLightPont', '/t', 'REG_SZ', '/d', run, '/f']).status, 0);

  const seen = new Set();
  const installer = c.start(installerExe);
  const confirm = await nextBox(c, seen);
  answer(confirm, 'Return');
  const done = await nextBox(c, seen);
  assertBox(done, doneText, ['OK']);
  await waitFor(() => gone(running.pid), { timeout: 10000, what: 'the earlier bridge to end' });
  assert.equal(await old, 0, 'it closed by itself when asked (ended by force its exit code would be 1)');
  assert.equal(sha256(exe), sha256(builtBridge), 'replaced by the build');

  assert.deepEqual(regQuery(c, uninstallKey), entryTable(c.win), 'the nine values rewritten');
  assertShortcuts(c);
  assert.deepEqual(regQuery(c, runKey)?.TavrinsLightPont, { type: 'REG_SZ', data: run }, 'the start with Windows is kept');

  answer(done, 'Return');
  assert.equal(await installer.exit, 0);
  await assertPanelFromInstallFolder(c);
});

// A program at the bridge's path that does not answer the request to close (a bridge that hangs; here
// the holder program, which has no window, copied there): ended by force, and the install goes on.
// A program of the same name elsewhere is left running.
test('installing over a bridge that does not close when asked: it is ended by force; a copy elsewhere runs on', { skip }, async () => {
  const c = await casePrefix('tester f');
  const exe = c.linux(c.win.exe);
  mkdirSync(path.dirname(exe), { recursive: true });
  copyFileSync(holdExe, exe);
  const elsewhere = `${c.win.profile}\\Downloads\\TavrinsLightPont.exe`;
  mkdirSync(path.dirname(c.linux(elsewhere)), { recursive: true });
  copyFileSync(exe, c.linux(elsewhere));
  writeFileSync(c.linux(`${c.win.profile}\\a.txt`), 'a');
  const hung = await c.hold(`${c.win.profile}\\a.txt`, 120000, c.win.exe);
  const other = await c.hold(`${c.win.profile}\\a.txt`, 120000, elsewhere);

  const seen = new Set();
  const installer = c.start(installerExe);
  answer(await nextBox(c, seen), 'Return');
  const done = await nextBox(c, seen, { timeout: 60000 });
  assertBox(done, doneText, ['OK']);
  assert.equal(await hung.exit, 1, 'ended by force (TerminateProcess with exit code 1)');
  assert.equal(sha256(exe), sha256(builtBridge), 'replaced by the build');
  assert.ok(!gone(other.pid), 'the program of the same name in another folder runs on');
  other.kill();
  await other.exit;
  answer(done, 'Return');
  assert.equal(await installer.exit, 0);
  await assertPanelFromInstallFolder(c);
});

test('a file named TavrinsLight where the folder belongs: the failure box, nothing written, registered or started', { skip }, async () => {
  const c = await casePrefix("d'Arc Zoé");
  const blocker = c.linux(c.win.folder);
  mkdirSync(path.dirname(blocker), { recursive: true });
  writeFileSync(blocker, 'not a folder');

  const seen = new Set();
  const installer = c.start(installerExe);
  answer(await nextBox(c, seen), 'Return');
  const failure = await nextBox(c, seen);
  assert.equal(failure.caption, caption);
  assert.deepEqual(failure.buttons.map((b) => b.text), ['OK']);
  const prefix = `L'installation a échoué : mkdir ${c.win.folder}: `;
  assert.ok(failure.text.startsWith(prefix), failure.text);
  assert.ok(failure.text.length > prefix.length + 3, `the system's message follows: ${failure.text}`);
  answer(failure, 'Return');
  assert.equal(await installer.exit, 0);

  assert.ok(statSync(blocker).isFile());
  assert.equal(readFileSync(blocker, 'utf8'), 'not a folder');
  assert.equal(regQuery(c, uninstallKey), null, 'no registry value');
  assert.equal(existsSync(c.linux(c.win.startMenuLink)), false, 'no shortcut');
  await sleep(1000);
  assert.deepEqual(bridgeProcesses(c), [], 'no bridge started');
  assert.deepEqual(visibleWindows(), [], 'no other box');
});
