// The installer under Wine: the real installer.exe on an Xvfb desktop, its message boxes read and
// answered like a user would, each case in a fresh prefix. Profile folders with an apostrophe, a
// blank and an accent (Wine names the profile after USER) test the quoting for real.
import { isolate, target, accepts, panelURL, waitFor } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { appendFileSync, copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, afterEach, test } from 'node:test';
import {
  answer, bridgeProcesses, builtBridge, caption, casePrefix, endAll, endCases, gone, installerExe, nextBox, regQuery, sha256,
  sleep, uninstallKey, visibleWindows,
} from './desktop.mjs';

afterEach(endCases);
after(endAll);

const skip = target !== 'wine' && 'the installer is a Windows program: it runs under Wine only';

const confirmText = "Installer Tavrin's Dizur · Veve VID sur cet ordinateur ?\n\n"
  + 'Le pont relie votre console lumière (Art-Net, sACN) aux téléphones du public.';
const doneText = "C'est installé !\n\n"
  + "Le pont va s'ouvrir dans votre navigateur. Si Windows demande d'autoriser l'accès au réseau, cliquez sur « Autoriser ».\n\n"
  + "Vous le retrouverez ensuite dans le menu Démarrer et sur le bureau : « Tavrin's Dizur - Veve VID ».";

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
  const [bridge] = await waitFor(() => {
    const p = bridgeProcesses(c);
    return p.length ? p : null;
  }, { timeout: 30000, what: 'the installed bridge' });
  assert.equal(bridgeProcesses(c).length, 1, 'one bridge');
  assert.match(bridge.cmdline, /TavrinsLightPont\.exe$/);
  assert.ok(bridge.cmdline.toLowerCase().startsWith(c.win.exe.toLowerCase()), `started by its full path: ${bridge.cmdline}`);
  assert.equal(bridge.cwd, c.linux(c.win.folder), 'started in the install folder');
  await waitFor(() => accepts(), { timeout: 30000, what: 'the panel' });
  await waitFor(() => c.openedUrls().includes(panelURL), { timeout: 15000, what: 'the bridge opening its panel' });
  return bridge;
}

test('"No": nothing is created, nothing started, exit code 0', { skip }, async () => {
  const c = await casePrefix("O'Hara Zoé");
  for (const command of ['taskkill', 'powershell', 'reg']) c.standIn(command);
  const installer = c.start(installerExe);
  const box = await nextBox(c);
  assertBox(box, confirmText, ['Yes', 'No']);
  answer(box, 'n');
  assert.equal(await installer.exit, 0);
  assert.deepEqual(c.recorded(), [], 'no taskkill, powershell or reg');
  assert.equal(existsSync(c.linux(`${c.win.localAppData}\\Programs`)), false, 'no folder');
  await sleep(1000);
  assert.deepEqual(bridgeProcesses(c), [], 'no bridge started');
});

test('no display, so no box can be shown: the same as "No"', { skip }, async () => {
  const c = await casePrefix('tester', { headless: true });
  for (const command of ['taskkill', 'powershell', 'reg']) c.standIn(command);
  const installer = c.start(installerExe);
  assert.equal(await installer.exit, 0);
  assert.deepEqual(c.recorded(), []);
  assert.equal(existsSync(c.linux(`${c.win.localAppData}\\Programs`)), false);
  assert.deepEqual(bridgeProcesses(c), []);
});

test('"Yes": the executable byte for byte, the nine values, the shortcut command, the done box, the bridge started', { skip }, async () => {
  const c = await casePrefix("O'Hara Zoé");
  c.standIn('powershell'); // Wine's powershell does nothing: record what it is asked to do
  const seen = new Set();
  const installer = c.start(installerExe);
  const confirm = await nextBox(c, seen);
  assertBox(confirm, confirmText, ['Yes', 'No']);
  answer(confirm, 'Return'); // Yes is the default button
  // taskkill, powershell and the reg commands run without any window: no console shows up.
  const consoles = new Set();
  const sampler = setInterval(() => visibleWindows().filter((t) => /\.exe$/i.test(t)).forEach((t) => consoles.add(t)), 50);
  const done = await nextBox(c, seen).finally(() => clearInterval(sampler));
  assert.deepEqual([...consoles], [], 'no console window');
  assertBox(done, doneText, ['OK']);
  assert.equal(sha256(c.linux(c.win.exe)), sha256(builtBridge), 'the installed executable is the build');
  assert.deepEqual(readdirSync(c.linux(c.win.folder)), ['TavrinsLightPont.exe'], 'nothing beside it');
  assert.deepEqual(regQuery(c, uninstallKey), entryTable(c.win));

  // One PowerShell run for both shortcuts, each path single-quoted with its apostrophes doubled.
  const q = (s) => `'${s.replaceAll("'", "''")}'`;
  const script = (link) => `$s=(New-Object -ComObject WScript.Shell).CreateShortcut(${q(link)});`
    + `$s.TargetPath=${q(c.win.exe)};$s.WorkingDirectory=${q(c.win.folder)};`
    + "$s.Description='Tavrin''s Dizur - Veve VID';$s.Save()";
  const [ps, ...more] = c.recorded();
  assert.deepEqual(more, []);
  assert.match(ps.exe, /\\WindowsPowerShell\\v1\.0\\powershell\.exe$/i);
  assert.deepEqual(ps.argv.slice(1), ['-NoProfile', '-NonInteractive', '-Command',
    `${script(c.win.startMenuLink)};${script(c.win.desktopLink)}`]);
  assert.match(ps.argv[4], /CreateShortcut\('C:\\users\\O''Hara Zoé\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Tavrin''s Dizur - Veve VID\.lnk'\)/);
  // PowerShell is a stub under Wine: no shortcut exists, and everything else happened.
  assert.equal(existsSync(c.linux(c.win.startMenuLink)), false);
  assert.equal(existsSync(c.linux(c.win.desktopLink)), false);

  assert.deepEqual(bridgeProcesses(c), [], 'the bridge starts only once the done box is closed');
  answer(done, 'Return');
  assert.equal(await installer.exit, 0);
  const bridge = await assertPanelFromInstallFolder(c);
  assert.ok(!gone(bridge.pid), 'the bridge outlives the installer');
});

test('installing while a bridge runs: it is ended, its executable replaced, the new one started; without PowerShell', { skip }, async () => {
  const c = await casePrefix('tester b');
  // An earlier build: the same program with other bytes at its end.
  const exe = c.linux(c.win.exe);
  mkdirSync(path.dirname(exe), { recursive: true });
  copyFileSync(builtBridge, exe);
  appendFileSync(exe, Buffer.from('an earlier build'));
  const old = c.start(c.win.exe);
  const [running] = await waitFor(() => {
    const p = bridgeProcesses(c);
    return p.length ? p : null;
  }, { timeout: 30000, what: 'the earlier bridge' });
  await waitFor(() => accepts(), { timeout: 30000, what: 'the earlier panel' });
  c.remove('powershell');
  c.standIn('reg');

  const seen = new Set();
  const installer = c.start(installerExe);
  const confirm = await nextBox(c, seen);
  answer(confirm, 'Return');
  const done = await nextBox(c, seen);
  assertBox(done, doneText, ['OK']);
  await waitFor(() => gone(running.pid), { timeout: 10000, what: 'the earlier bridge to end' });
  await old.exit;
  assert.equal(sha256(exe), sha256(builtBridge), 'replaced by the build');

  // The nine reg commands, in table order, each argument arriving unchanged.
  const table = {
    DisplayName: ['REG_SZ', "Tavrin's Dizur · Veve VID"],
    Publisher: ['REG_SZ', "Tavrin's Tech"],
    DisplayVersion: ['REG_SZ', '1.0.0'],
    DisplayIcon: ['REG_SZ', c.win.exe],
    InstallLocation: ['REG_SZ', c.win.folder],
    UninstallString: ['REG_SZ', `"${c.win.exe}" --desinstaller`],
    NoModify: ['REG_DWORD', '1'],
    NoRepair: ['REG_DWORD', '1'],
    EstimatedSize: ['REG_DWORD', '9000'],
  };
  assert.deepEqual(c.recorded().map((r) => r.argv.slice(1)),
    Object.entries(table).map(([name, [type, data]]) => ['add', uninstallKey, '/v', name, '/t', type, '/d', data, '/f']));

  answer(done, 'Return');
  assert.equal(await installer.exit, 0);
  await assertPanelFromInstallFolder(c);
});

test('a file named TavrinsLight where the folder belongs: the failure box, nothing written, registered or started', { skip }, async () => {
  const c = await casePrefix("d'Arc Zoé");
  const blocker = c.linux(c.win.folder);
  mkdirSync(path.dirname(blocker), { recursive: true });
  writeFileSync(blocker, 'not a folder');
  c.standIn('powershell');
  c.standIn('reg');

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
  assert.deepEqual(c.recorded(), [], 'no shortcut command, no registry value');
  await sleep(1000);
  assert.deepEqual(bridgeProcesses(c), [], 'no bridge started');
  assert.deepEqual(visibleWindows(), [], 'no other box');
});
