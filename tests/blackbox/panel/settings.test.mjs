// Settings changes through the panel: what is taken, what is refused, and the exact bytes of the
// settings file afterwards.
import { isolate, target, startBridge, settingsText, panelJSON } from '../lib/bridge.mjs';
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

// The sentences of a refused request, and of a value left aside, as the bridge says them.
const refused = (label, reason) => `${label} refusée : ${reason}.\n`;
const serverUser = refused('Adresse du serveur', 'elle porte un nom d’utilisateur avant le nom du serveur');
const serverHost = refused('Adresse du serveur',
  'le nom du serveur n’est ni une adresse IP ni un nom de domaine (lettres, chiffres et traits d’union)');
const serverLookalike = refused('Adresse du serveur',
  'en http simple, la clé passerait en clair vers un autre ordinateur, dont le nom ne fait que ressembler à celui-ci (localhost)');
const aside = {
  universe: 'Univers DMX laissé de côté : il doit être un nombre de 0 à 63999.',
  address: 'Adresse de départ laissée de côté : elle doit être un nombre de 1 à 505.',
  notHttps: 'Adresse du serveur laissée de côté : ce n’est pas une adresse https:// utilisable.',
  port: 'Adresse du serveur laissée de côté : le port doit être un nombre de 1 à 65535.',
  plain: 'Adresse du serveur laissée de côté : en http simple, la clé passerait en clair vers un autre ordinateur\u00a0; '
    + 'seul celui-ci (localhost, 127.0.0.1 ou [::1]) est permis, sinon https://.',
  merge: 'Règle de fusion des consoles laissée de côté : elle doit être htp (la plus haute valeur l’emporte) ou ltp '
    + '(la dernière modification l’emporte).',
  networkHalf: 'Réseau de la console laissé de côté : il faut le nom du réseau et son adresse IPv4, ou aucun des deux.',
  networkName: 'Réseau de la console laissé de côté : le nom du réseau dépasse 256 octets.',
  networkAddress: 'Réseau de la console laissé de côté : son adresse doit être une adresse IPv4 écrite en quatre '
    + 'nombres de 0 à 255, sans zéro en tête.',
};
const notHere = refused('Démarrage avec Windows', 'il ne concerne que le pont installé sur cet ordinateur Windows')
  .replace('refusée', 'refusé');

test('the settings request table, applied in order to one bridge, with the file after each step', async (t) => {
  const bridge = await startBridge();
  t.after(() => bridge.stop());
  let cfg = { ...defaults };
  let fileWritten = false;
  const ok = '{"ok":true}';
  const steps = [
    // [what, body, status, answer, the change it makes to the settings (undefined: none, no write),
    //  what the settings event of the save says was left aside (undefined: nothing)]
    ['highest universe and address', '{"universe":63999,"address":505}', 200, ok, { universe: 63999, address: 505 }],
    ['one past them: kept and told, still an accepted change', '{"universe":64000,"address":506}', 200, ok, {},
      { address: aside.address, universe: aside.universe }],
    ['negative universe, address 0', '{"universe":-1,"address":0}', 200, ok, {}, { address: aside.address, universe: aside.universe }],
    ['a fraction', '{"universe":1.5}', 400, unreadable],
    ['an exponent', '{"address":1e2}', 400, unreadable],
    ['an empty body', '', 400, unreadable],
    ['an object that closes after byte 4096', `{"universe":5,"x":"${'a'.repeat(5000)}"}`, 400, unreadable],
    ['a first value within 4096 bytes, then more', `{"universe":12}${' '.repeat(4090)}{"universe":13}`, 200, ok, { universe: 12 }],
    ['a key without the prefix leaves the universe too', '{"key":"abc_0123456789","universe":3}', 400, badKey],
    ['a key of 9 characters after the prefix', '{"key":"tlb_012345678","universe":3}', 400, badKey],
    ['a valid key, universe 3 and a server with three slashes', `{"key":"${key}","universe":3,"server":"https://show.test/a///"}`,
      200, ok, { key, universe: 3, server: 'https://show.test/a' }],
    ['{} sets universe 0 and keeps the rest', '{}', 200, ok, { universe: 0 }],
    ['null does the same', 'null', 200, ok, { universe: 0 }],
    // The server setting is read as a URL: plain http only to this computer, and never a user
    // before the host; a value that only looks local refuses the whole request, with the reason.
    ['a user before the host: refused, nothing taken', '{"server":"http://localhost@127.0.0.2:9999","universe":5}', 400, serverUser],
    ['a name that only begins with localhost: refused', '{"server":"http://localhost.evil.example","universe":5}', 400, serverLookalike],
    ['http://localhostfoo: refused', '{"server":"http://localhostfoo","universe":4}', 400, serverLookalike],
    ['a user before an https host: refused', '{"server":"https://u:p@show.test","universe":5}', 400, serverUser],
    ['https://user@x.example: refused', '{"server":"https://user@x.example","universe":5}', 400, serverUser],
    // A host must be an IP address or a DNS name of ASCII letters, digits and hyphens, or a name
    // in letters of its own language, which is requested in its IDNA form.
    ...[
      ['an underscore', 'https://a_b.example'],
      ['a semicolon', 'https://evil;example'],
      ['a comma', 'https://show.test,evil.example'],
      ['an ampersand', 'https://a&b.example'],
      ['a hyphen first', 'https://-show.test'],
    ].map(([what, server]) => [`a host with ${what}: refused`, `{"server":"${server}","universe":5}`, 400, serverHost]),
    ['the ASCII form of a name in another script is a DNS name', '{"server":"https://xn--pple-43d.example","universe":4}', 200,
      ok, { server: 'https://xn--pple-43d.example', universe: 4 }],
    ['a name in letters of its own language is taken as written', '{"server":"https://\u00e9clairage.test/","universe":4}', 200,
      ok, { server: 'https://\u00e9clairage.test' }],
    ['plain http to 127.0.0.1', '{"server":"http://127.0.0.1:9/","universe":4}', 200, ok,
      { server: 'http://127.0.0.1:9', universe: 4 }],
    ['plain http to [::1]', '{"server":"http://[::1]:9","universe":4}', 200, ok, { server: 'http://[::1]:9' }],
    ['plain http to another loopback address is left aside', '{"server":"http://127.0.0.2:9","universe":4}', 200, ok, {},
      { server: aside.plain }],
    ['http://localhost with a port and a slash', '{"server":"http://localhost:8080/","universe":4}', 200, ok,
      { server: 'http://localhost:8080', universe: 4 }],
    ['plain http elsewhere is left aside, the rest applied', '{"server":"http://show.test","address":17}', 200, ok,
      { universe: 0, address: 17 }, { server: aside.plain }],
    ['an upper-case scheme is left aside', '{"server":"HTTPS://show.test","universe":6}', 200, ok, { universe: 6 },
      { server: aside.notHttps }],
    ['port 0', '{"server":"https://show.test:0","universe":6}', 200, ok, {}, { server: aside.port }],
    ['port 65536', '{"server":"https://show.test:65536","universe":6}', 200, ok, {}, { server: aside.port }],
    ['an empty key keeps the key', '{"key":"","universe":7}', 200, ok, { universe: 7 }],
    ['member names in any case, the later duplicate winning', '{"UNIVERSE":8,"Universe":9,"ADDRESS":20}', 200, ok,
      { universe: 9, address: 20 }],
    // The merge rule changes only where a request names one of the two rules, in any case.
    ['the last-change rule', '{"merge":"ltp","universe":9}', 200, ok, { merge: 'ltp' }],
    ['HTP is htp', '{"merge":"HTP","universe":9}', 200, ok, { merge: 'htp' }],
    ['Ltp is ltp', '{"merge":"Ltp","universe":9}', 200, ok, { merge: 'ltp' }],
    ['another rule name is left aside', '{"merge":"bogus","universe":9}', 200, ok, {}, { merge: aside.merge }],
    ['a request without it keeps it', '{"universe":9}', 200, ok, {}],
    // The network: a name with its address, or neither.
    ['a network name alone', '{"network":{"name":"eth0"},"universe":9}', 200, ok, {}, { network: aside.networkHalf }],
    ['a network address alone', '{"network":{"address":"10.0.0.1"},"universe":9}', 200, ok, {}, { network: aside.networkHalf }],
    ['a network name of 257 bytes', `{"network":{"name":"${'n'.repeat(257)}","address":"10.0.0.1"},"universe":9}`, 200, ok, {},
      { network: aside.networkName }],
    ['a network address with a leading zero', '{"network":{"name":"eth0","address":"010.0.0.1"},"universe":9}', 200, ok, {},
      { network: aside.networkAddress }],
    ['a network address in two parts', '{"network":{"name":"eth0","address":"10.1"},"universe":9}', 200, ok, {},
      { network: aside.networkAddress }],
    // The start with Windows: false has nothing to undo where it does not apply; true is refused.
    ['start with Windows false where it does not apply', '{"startWithWindows":false,"universe":9}', 200, ok, {}],
    ['start with Windows true where it does not apply', '{"startWithWindows":true,"universe":10}', 400, notHere],
    ['a rule that is no text', '{"merge":true}', 400, unreadable],
    ['a number as text', '{"universe":"3"}', 400, unreadable],
    ['a key that is a number', '{"key":5}', 400, unreadable],
    ['a top-level array', '[{"universe":3}]', 400, unreadable],
    ['bad syntax', '{"universe":3,}', 400, unreadable],
    ['beyond the 64-bit range', '{"universe":9223372036854775808}', 400, unreadable],
  ];
  for (const [what, body, status, answer, change, leftAside] of steps) {
    const before = (await panelJSON('/api/events')).count;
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
    // The save's settings event, if it said anything, tells what was left aside and why.
    const ev = await panelJSON('/api/events');
    const added = ev.events.slice(ev.events.length - (ev.count - before)).filter((e) => e.kind === 'settings');
    assert.deepEqual(added.length ? added.at(-1).leftAside : undefined, leftAside, what);
    const s = await bridge.state();
    assert.deepEqual([s.universe, s.address, s.server], [cfg.universe, cfg.address, cfg.server], what);
    assert.equal(s.configured, cfg.key !== '', what);
    assert.equal(s.key, cfg.key ? 'tlb_01…6789' : '', what);
    const settings = await request('GET', '/api/settings');
    assert.ok(text(settings).startsWith(`{"merge":"${cfg.merge}","network":null,"networks":[`), what);
    // A name beyond ASCII: the panel shows the form in use beside it.
    assert.equal(JSON.parse(text(settings)).serverInUse,
      cfg.server === 'https://\u00e9clairage.test' ? 'https://xn--clairage-90a.test' : undefined, what);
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
