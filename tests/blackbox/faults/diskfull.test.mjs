// A full disk under the settings folder: a small tmpfs over it, filled up. This file runs in a
// private mount namespace of its own (isolateMounts), so the tmpfs exists for this test and its bridge only.
import { isolate, isolateMounts, target, slow, startBridge, settingsText, tempDir, winePrefix } from '../lib/bridge.mjs';
isolate();
isolateMounts();

import { execFileSync } from 'node:child_process';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, rmSync, statfsSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { post, text } from '../panel/http.mjs';

const cantSave = 'Impossible d’enregistrer les réglages : ';
const before = { key: 'tlb_diskfull_0123', universe: 5, address: 9, server: 'https://show.test', merge: 'htp', network: null, silence: 'hold', silenceSeconds: 5 };

// Writes until the file system has no block left.
function fill(folder) {
  const filler = path.join(folder, 'filler');
  try {
    writeFileSync(filler, Buffer.alloc(1 << 20, 0x55));
  } catch (e) {
    assert.equal(e.code, 'ENOSPC');
  }
  assert.equal(statfsSync(folder).bavail, 0, 'the tmpfs is full');
  return filler;
}

test('a full disk: 500 with the system\'s message, the old file intact, the bridge running; a save after space is freed works', async (t) => {
  const prefix = target === 'wine' ? winePrefix() : undefined;
  const config = target === 'native' ? tempDir('pont-diskfull-') : undefined;
  const folder = target === 'native' ? path.join(config, 'TavrinsLight') : path.join(prefix.appData, 'TavrinsLight');
  mkdirSync(folder, { recursive: true });
  execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=64k,mode=0700', 'pont-diskfull', folder]);
  t.after(() => execFileSync('umount', ['-l', folder]));
  const cfgFile = path.join(folder, 'pont.json');
  const old = settingsText(before);
  writeFileSync(cfgFile, old, { mode: 0o600 });

  const bridge = await startBridge(target === 'native' ? { env: { XDG_CONFIG_HOME: config } } : { prefix, settingsRaw: old });
  t.after(() => bridge.stop());
  assert.equal((await bridge.state()).universe, before.universe);

  const filler = fill(folder);
  for (let attempt = 1; attempt <= 3; attempt++) {
    const what = `attempt ${attempt}`;
    const r = await post('/api/config', JSON.stringify({ universe: 100 + attempt, address: 200 + attempt }), { timeout: 10000 * slow });
    assert.equal(r.status, 500, what);
    assert.equal(r.headers['content-type'], 'text/plain; charset=utf-8', what);
    assert.equal(r.headers['x-content-type-options'], 'nosniff', what);
    const message = text(r);
    if (attempt === 1) t.diagnostic(message.trimEnd());
    // "<operation> <file in the settings folder>: <the system's message>"
    if (target === 'native') {
      assert.match(message, new RegExp(`^${cantSave}(open|write|sync|close) ${folder}/[^/]+: No space left on device\\n$`), what);
    } else {
      assert.match(message, new RegExp(`^${cantSave}(open|write|sync|close) C:\\\\users\\\\[^\\\\]+\\\\AppData\\\\Roaming\\\\TavrinsLight\\\\[^\\\\]+: .*(space|disk).*\\n$`, 'i'), what);
    }
    // The old file as it was, and nothing half-written beside it.
    assert.equal(readFileSync(cfgFile, 'utf8'), old, what);
    assert.deepEqual(JSON.parse(readFileSync(cfgFile, 'utf8')), before, what);
    assert.deepEqual(readdirSync(folder).sort(), ['filler', 'pont.json'], what);
    // Running, with the change in effect in memory.
    const s = await bridge.state();
    assert.deepEqual([s.universe, s.address], [100 + attempt, 200 + attempt], what);
  }
  assert.ok(bridge.running);

  rmSync(filler);
  const r = await post('/api/config', JSON.stringify({ universe: 7, address: 8 }), { timeout: 10000 * slow });
  assert.equal(r.status, 200, text(r));
  assert.equal(text(r), '{"ok":true}');
  assert.equal(readFileSync(cfgFile, 'utf8'), settingsText({ ...before, universe: 7, address: 8 }));
  assert.deepEqual(readdirSync(folder), ['pont.json']);
});
