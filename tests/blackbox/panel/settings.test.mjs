// Settings changes through the panel: what is taken, what is refused, and the exact bytes of the
// settings file afterwards.
import { isolate, target, startBridge, settingsText } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { post, request, text } from './http.mjs';

const unreadable = 'Réglages illisibles\n';
const badKey = 'Cette clé ne ressemble pas à une clé de pont (elle commence par tlb_).\n';
const defaults = { key: '', universe: 0, address: 1, server: 'https://show.tavrinslight.invalid', merge: 'htp' };
const key = 'tlb_0123456789';

test('the settings request table, applied in order to one bridge, with the file after each step', async (t) => {
  const bridge = await startBridge();
  t.after(() => bridge.stop());
  let cfg = { ...defaults };
  let fileWritten = false;
  const steps = [
    // [what, body, status, answer, the change it makes to the settings (undefined: none, no write)]
    ['highest universe and address', '{"universe":63999,"address":505}', 200, '{"ok":true}', { universe: 63999, address: 505 }],
    ['one past them: kept, still an accepted change', '{"universe":64000,"address":506}', 200, '{"ok":true}', {}],
    ['negative universe, address 0', '{"universe":-1,"address":0}', 200, '{"ok":true}', {}],
    ['a fraction', '{"universe":1.5}', 400, unreadable],
    ['an exponent', '{"address":1e2}', 400, unreadable],
    ['an empty body', '', 400, unreadable],
    ['an object that closes after byte 4096', `{"universe":5,"x":"${'a'.repeat(5000)}"}`, 400, unreadable],
    ['a first value within 4096 bytes, then more', `{"universe":12}${' '.repeat(4090)}{"universe":13}`, 200, '{"ok":true}', { universe: 12 }],
    ['a key without the prefix leaves the universe too', '{"key":"abc_0123456789","universe":3}', 400, badKey],
    ['a key of 9 characters after the prefix', '{"key":"tlb_012345678","universe":3}', 400, badKey],
    ['a valid key, universe 3 and a server with three slashes', `{"key":"${key}","universe":3,"server":"https://show.test/a///"}`,
      200, '{"ok":true}', { key, universe: 3, server: 'https://show.test/a' }],
    ['{} sets universe 0 and keeps the rest', '{}', 200, '{"ok":true}', { universe: 0 }],
    ['null does the same', 'null', 200, '{"ok":true}', { universe: 0 }],
    // The server setting is read as a URL: plain http only to this computer, and never a user
    // before the host; a value that only looks local refuses the whole request.
    ['a user before the host: refused, nothing taken', '{"server":"http://localhost@127.0.0.2:9999","universe":5}', 400, unreadable],
    ['a name that only begins with localhost: refused', '{"server":"http://localhost.evil.example","universe":5}', 400, unreadable],
    ['a user before an https host: refused', '{"server":"https://u:p@show.test","universe":5}', 400, unreadable],
    // A host must be an IP address or a DNS name of ASCII letters, digits and hyphens: any other
    // could never be reached, so the whole request is refused.
    ...[
      ['Cyrillic look-alike letters', 'https://\u0430pple.example'],
      ['a Cyrillic o among Latin letters', 'https://sh\u043ew.test'],
      ['an ideographic full stop', 'https://evil\u3002example'],
      ['a semicolon', 'https://evil;example'],
      ['a comma', 'https://show.test,evil.example'],
      ['an ampersand', 'https://a&b.example'],
    ].map(([what, server]) => [`a host with ${what}: refused`, `{"server":"${server}","universe":5}`, 400, unreadable]),
    ['the ASCII form of a name in another script is a DNS name', '{"server":"https://xn--pple-43d.example","universe":4}', 200,
      '{"ok":true}', { server: 'https://xn--pple-43d.example', universe: 4 }],
    ['plain http to 127.0.0.1', '{"server":"http://127.0.0.1:9/","universe":4}', 200, '{"ok":true}',
      { server: 'http://127.0.0.1:9', universe: 4 }],
    ['plain http to [::1]', '{"server":"http://[::1]:9","universe":4}', 200, '{"ok":true}', { server: 'http://[::1]:9' }],
    ['plain http to another loopback address is ignored', '{"server":"http://127.0.0.2:9","universe":4}', 200, '{"ok":true}', {}],
    ['http://localhost with a port and a slash', '{"server":"http://localhost:8080/","universe":4}', 200, '{"ok":true}',
      { server: 'http://localhost:8080', universe: 4 }],
    ['plain http elsewhere is ignored, the rest applied', '{"server":"http://show.test","address":17}', 200, '{"ok":true}',
      { universe: 0, address: 17 }],
    ['an upper-case scheme is ignored', '{"server":"HTTPS://show.test","universe":6}', 200, '{"ok":true}', { universe: 6 }],
    ['an empty key keeps the key', '{"key":"","universe":7}', 200, '{"ok":true}', { universe: 7 }],
    ['member names in any case, the later duplicate winning', '{"UNIVERSE":8,"Universe":9,"ADDRESS":20}', 200, '{"ok":true}',
      { universe: 9, address: 20 }],
    // The merge rule changes only where a request names one of the two rules.
    ['the last-change rule', '{"merge":"ltp","universe":9}', 200, '{"ok":true}', { merge: 'ltp' }],
    ['another rule name is left aside', '{"merge":"max","universe":9}', 200, '{"ok":true}', {}],
    ['a request without it keeps it', '{"universe":9}', 200, '{"ok":true}', {}],
    ['a rule that is no text', '{"merge":true}', 400, unreadable],
    ['a number as text', '{"universe":"3"}', 400, unreadable],
    ['a key that is a number', '{"key":5}', 400, unreadable],
    ['a top-level array', '[{"universe":3}]', 400, unreadable],
    ['bad syntax', '{"universe":3,}', 400, unreadable],
    ['beyond the 64-bit range', '{"universe":9223372036854775808}', 400, unreadable],
  ];
  for (const [what, body, status, answer, change] of steps) {
    // The content type is not looked at: text/plain here.
    const r = await post('/api/config', body, { headers: { 'Content-Type': 'text/plain' } });
    assert.equal(r.status, status, what);
    assert.equal(text(r), answer, what);
    assert.equal(r.headers['content-type'], 'text/plain; charset=utf-8', what);
    if (status !== 200) assert.equal(r.headers['x-content-type-options'], 'nosniff', what);
    if (change) {
      cfg = { ...cfg, ...change };
      fileWritten = true;
    }
    const s = await bridge.state();
    assert.deepEqual([s.universe, s.address, s.server], [cfg.universe, cfg.address, cfg.server], what);
    assert.equal(s.configured, cfg.key !== '', what);
    assert.equal(s.key, cfg.key ? 'tlb_01…6789' : '', what);
    const settings = await request('GET', '/api/settings');
    assert.ok(text(settings).startsWith(`{"merge":"${cfg.merge}","network":null,"networks":[`), what);
    if (fileWritten) assert.equal(readFileSync(bridge.cfgFile, 'utf8'), settingsText(cfg), what);
    else assert.equal(existsSync(bridge.cfgFile), false, what);
  }
  // The layout, byte for byte, once written out in full.
  assert.equal(readFileSync(bridge.cfgFile, 'utf8'),
    '{\n  "key": "tlb_0123456789",\n  "universe": 9,\n  "address": 20,\n  "server": "http://localhost:8080",\n  "merge": "ltp",\n  "network": null,\n  "silence": "hold",\n  "silenceSeconds": 5\n}');
});

test('the settings change needs X-TL and POST; other methods change nothing', async (t) => {
  const bridge = await startBridge({ settings: { universe: 5 } });
  t.after(() => bridge.stop());
  const before = readFileSync(bridge.cfgFile);
  assert.equal((await request('POST', '/api/config', { body: '{"universe":9}' })).status, 403);
  const put = await request('PUT', '/api/config', { headers: { 'X-TL': '1' }, body: '{"universe":9}' });
  assert.equal(put.status, 200);
  assert.equal(put.body.length, 0);
  assert.equal((await bridge.state()).universe, 5);
  assert.deepEqual(readFileSync(bridge.cfgFile), before);
});

test('a settings folder that cannot be written: 500 with the system\'s message, the change in effect', async (t) => {
  const bridge = await startBridge({ settings: { universe: 5 } });
  t.after(() => bridge.stop());
  // Permission bits do not stop root: a plain file where the settings folder belongs does.
  const folder = path.dirname(bridge.cfgFile);
  rmSync(folder, { recursive: true });
  writeFileSync(folder, 'not a folder');
  t.after(() => rmSync(folder));  // under Wine the next bridge of this file shares the prefix
  const r = await post('/api/config', '{"universe":77,"address":100}');
  assert.equal(r.status, 500);
  assert.equal(r.headers['content-type'], 'text/plain; charset=utf-8');
  assert.equal(r.headers['x-content-type-options'], 'nosniff');
  const message = text(r);
  const prefix = 'Impossible d’enregistrer les réglages : ';
  assert.ok(message.startsWith(prefix), message);
  assert.ok(message.endsWith('\n'));
  // "<operation> <path>: <the system's message>": here the folder cannot be made.
  if (target === 'native') {
    assert.equal(message, `${prefix}mkdir ${folder}: Not a directory\n`);
  } else {
    // ERROR_ALREADY_EXISTS, in Wine's words ("Cannot create a file when that file already exists." on Windows).
    assert.match(message.slice(prefix.length), /^mkdir C:\\users\\[^\\]+\\AppData\\Roaming\\TavrinsLight: .*already exists\.\n$/);
  }
  const s = await bridge.state();
  assert.deepEqual([s.universe, s.address], [77, 100]);
});

test('overlapping changes: the file always ends up holding the settings in effect', async (t) => {
  const bridge = await startBridge();
  t.after(() => bridge.stop());
  for (let round = 0; round < 3; round++) {
    // The changes take their turn one after the other, each with a flush of the file to the disk,
    // which a machine busy writing elsewhere may make slow: the last waits for all the others.
    const answers = await Promise.all(Array.from({ length: 24 }, (_, i) =>
      post('/api/config', JSON.stringify({ universe: round * 100 + i, address: i + 1 }), { timeout: 120000 })));
    const seen = answers.map((r) => `${r.status ?? 'no answer'} ${r.status === 200 ? '' : text(r)}after ${r.elapsed} ms`);
    assert.ok(answers.every((r) => r.status === 200), `round ${round}: ${seen.join('; ')}`);
    const s = await bridge.state();
    assert.equal(readFileSync(bridge.cfgFile, 'utf8'), settingsText({ ...defaults, universe: s.universe, address: s.address }));
    assert.equal(s.address, s.universe - round * 100 + 1, 'universe and address from the same request');
  }
});
