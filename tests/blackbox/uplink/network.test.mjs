// The uplink when there is no usable answer: nothing listening, a server that never answers, an
// unusable server setting, TLS with an untrusted certificate; TLS with a test CA that only the
// bridge under test trusts; redirects between http and https, and in clear to another computer; a
// stored server that the server rule refuses; a server named in letters beyond ASCII.
import { isolate, target, slow, startBridge, tempDir, winePrefix, panelJSON, panelURL, sleep } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { before, test } from 'node:test';
import {
  deliver, framePath, freePort, idnAscii, idnHost, key, makePKI, openDesk, privateMounts, startShow, stateWhere,
  trustForBridge, unreachable,
} from './show.mjs';

const values = [10, 20, 30, 40, 50, 60, 70, 80];
// An attempt gives up after 8 s; the next one follows after the 125 ms pause. A loaded machine (and
// WinHTTP's timers) may add up to 600 ms to that.
const retryGap = { least: 8000 - 500, most: 8000 + 125 + 600 * slow };
let dir, pki, prefix, trustWrap;

before(() => {
  dir = tempDir('pont-uplink-');
  pki = makePKI(dir);
  if (target === 'wine') prefix = winePrefix();
  trustWrap = trustForBridge(dir, pki.trusted.caFile, prefix);
});

// A bridge that posts `values` to `server`; ended with the test.
async function posting(t, server, { wrap } = {}) {
  const bridge = await startBridge({ settings: { key, universe: 0, address: 1, server }, wrap, prefix });
  t.after(() => bridge.stop());
  const desk = await openDesk();
  t.after(() => desk.close());
  await deliver(bridge, desk, values);
  return bridge;
}

const settingsCases = [
  ['nothing listening on the port', async () => `http://127.0.0.1:${await freePort()}`],
  ['an empty server setting', async () => ''],
  ['a server setting with another scheme', async () => 'ftp://127.0.0.1/'],
  ['a server setting that is no URL', async () => 'show server'],
];

for (const [name, server] of settingsCases) {
  test(`${name}: unreachable, lastOut never set`, async (t) => {
    const bridge = await posting(t, await server());
    const s = await stateWhere(bridge, (st) => st.error === unreachable, { what: 'the unreachable text' });
    assert.equal(s.lastOut, -1);
    assert.deepEqual(s.channels, values);
  });
}

test('a server that accepts and never answers: unreachable after about 8 s, and the stale tick posts right after the pause', async (t) => {
  const show = await startShow();
  t.after(() => show.close());
  show.respond = () => {}; // holds every request
  const bridge = await posting(t, show.url());
  const first = await stateWhere(bridge, () => show.requests.length >= 1, { what: 'the first post' });
  assert.equal(first.error, '');
  const t1 = show.requests[0].at;
  // Well inside the 8 s nothing is decided yet.
  await stateWhere(bridge, () => Date.now() - t1 > 6000, { timeout: 10000, what: '6 s' }).then((st) => assert.equal(st.error, ''));
  await stateWhere(bridge, () => show.requests.length >= 2, { timeout: 15000, what: 'the second post' });
  const gap = show.requests[1].at - t1;
  assert.ok(gap >= retryGap.least && gap <= retryGap.most, `second post ${gap} ms after the first, not ${retryGap.least} to ${retryGap.most} ms`);
  assert.equal((await panelJSON('/api/state')).error, unreachable);
  assert.equal(show.requests[1].body, show.requests[0].body);
});

test('a server that sends its headers and part of the body, then stalls: at the time-out, the refusal with the part read', async (t) => {
  const show = await startShow();
  t.after(() => show.close());
  show.respond = (req, res) => {
    res.writeHead(502, { 'Content-Length': '100' });
    res.write(' part of it ');
  };
  const bridge = await posting(t, show.url());
  const s = await stateWhere(bridge, (st) => st.error !== '', { timeout: 20000, what: 'an outcome' });
  assert.equal(s.error, 'Le serveur refuse (502) : part of it');
  assert.ok(Date.now() - show.requests[0].at >= 7500, 'recorded only when the time-out ends the read');
});

test('an IPv6 literal server: posted there, with the address in brackets in the Host header', async (t) => {
  const show = await startShow();
  t.after(() => show.close());
  const bridge = await posting(t, show.url('[::1]'));
  await stateWhere(bridge, (st) => st.lastOut >= 0, { what: 'a success' });
  assert.equal(show.requests[0].headers.host, `[::1]:${show.port}`);
});

test('https with a certificate of a CA the bridge does not trust: unreachable (verification is on)', async (t) => {
  const show = await startShow({ tls: pki.stranger });
  t.after(() => show.close());
  const bridge = await posting(t, show.url('localhost'), { wrap: trustWrap });
  await stateWhere(bridge, (st) => st.error === unreachable, { what: 'the unreachable text' });
  assert.equal(show.requests.length, 0);
});

test('https with the test CA that only this bridge trusts: accepted', async (t) => {
  const show = await startShow({ tls: pki.trusted });
  t.after(() => show.close());
  const bridge = await posting(t, show.url('localhost'), { wrap: trustWrap });
  const s = await stateWhere(bridge, (st) => st.lastOut >= 0, { what: 'a success' });
  assert.equal(s.error, '');
  assert.equal(show.requests[0].body, `{"ch":[${values}],"key":"${key}"}`);
  assert.equal(show.requests[0].headers['user-agent'], 'TavrinsLightPont/1.0.0', 'through TLS too');
  // The machine's own trust store does not know the test CA.
  // (Run without blocking: the show server lives in this process.)
  const status = await new Promise((resolve) => execFile('curl', ['-s', '-o', '/dev/null', `${show.url('localhost')}/`],
    { timeout: 10000 }, (e) => resolve(e ? e.code : 0)));
  assert.equal(status, 60, 'curl outside the bridge rejects the certificate');
});

// Redirects are followed by the bridge's own rules on both back-ends (libcurl and WinHTTP follow
// none themselves): a redirect may raise the scheme to https, never lower it to http, which would
// send the key in clear; nor is one followed to a URL that names a user.
test('an https show server redirecting to plain http: not followed, unreachable, the http server never sees the key', async (t) => {
  const plain = await startShow();
  t.after(() => plain.close());
  const secure = await startShow({ tls: pki.trusted });
  t.after(() => secure.close());
  const bridge = await posting(t, secure.url('localhost'), { wrap: trustWrap });
  await stateWhere(bridge, (st) => st.lastOut >= 0, { what: 'a first success over https' });
  const cases = [
    [307, `${plain.url()}${framePath}`],
    [308, `${plain.url('localhost')}/moved`],
    [302, `${plain.url()}/moved`],
    [307, `https://user:pw@localhost:${secure.port}/moved`],  // a user before the host
  ];
  for (const [status, location] of cases) {
    const mark = secure.mark();
    secure.respond = (req, res) => {
      if (req.url !== framePath) return res.end('not the frame path');
      res.writeHead(status, { Location: location });
      res.end();
    };
    // Two posts of this case: the outcome of the first is in the state by the second.
    await stateWhere(bridge, (st) => secure.since(mark).length >= 2 && st.error === unreachable,
      { timeout: 30000, what: `unreachable after a ${status} to ${location}` });
    assert.ok(secure.since(mark).every((r) => r.url === framePath), `${status} to ${location}: no request followed the redirect`);
  }
  assert.equal(plain.requests.length, 0, 'the http server saw no request');
});

test('a plain http show server redirecting to https: followed, the frame posted there', async (t) => {
  const secure = await startShow({ tls: pki.trusted });
  t.after(() => secure.close());
  secure.respond = (req, res) => res.end('ok');
  const plain = await startShow();
  t.after(() => plain.close());
  plain.respond = (req, res) => {
    res.writeHead(307, { Location: `${secure.url('localhost')}/moved` });
    res.end();
  };
  const bridge = await posting(t, plain.url('localhost'), { wrap: trustWrap });
  const s = await stateWhere(bridge, (st) => st.lastOut >= 0, { what: 'a success after the redirect' });
  assert.equal(s.error, '');
  assert.equal(secure.requests[0].method, 'POST');
  assert.equal(secure.requests[0].url, '/moved');
  assert.equal(secure.requests[0].body, `{"ch":[${values}],"key":"${key}"}`);
});

// Every hop passes the rule of the server setting: a plain http show server on this computer that
// redirects to plain http elsewhere would hand the key over in clear. evil.example is a name that
// only this bridge's private mount namespace knows (it is the loopback show server there), so a
// hop followed to it would show as a request with that Host.
test('a plain http show server on this computer redirecting in clear elsewhere: not followed, unreachable, evil.example never asked', async (t) => {
  const show = await startShow();
  t.after(() => show.close());
  const evil = `evil.example:${show.port}`;
  const bridge = await posting(t, show.url(), { wrap: privateMounts(dir, { names: ['evil.example'] }) });
  await stateWhere(bridge, (st) => st.lastOut >= 0, { what: 'a first success' });
  const cases = [
    [307, `http://${evil}/x`],
    [308, `//${evil}/x`],
    [302, `http://${evil}${framePath}`],
  ];
  for (const [status, location] of cases) {
    const mark = show.mark();
    show.respond = (req, res) => {
      res.writeHead(status, { Location: location });
      res.end();
    };
    await stateWhere(bridge, (st) => show.since(mark).length >= 2 && st.error === unreachable,
      { timeout: 30000, what: `unreachable after a ${status} to ${location}` });
  }
  // The same redirect to this computer by name is followed: the hop's rule, not the name lookup, refused the others.
  show.respond = (req, res) => {
    if (req.headers.host === `127.0.0.1:${show.port}`) {
      res.writeHead(307, { Location: `http://localhost:${show.port}/moved` });
      return res.end();
    }
    res.end('ok');
  };
  await stateWhere(bridge, (st) => st.error === '' && show.requests.some((r) => r.url === '/moved'), { what: 'the redirect to localhost followed' });
  const hosts = new Set(show.requests.map((r) => r.headers.host));
  assert.deepEqual([...hosts].sort(), [`127.0.0.1:${show.port}`, `localhost:${show.port}`], 'evil.example was never asked');
});

// A server that an earlier build stored and that the rule now refuses (plain http to a name that
// only looks local, which this bridge's private mount namespace maps to the show server): the key
// is never posted there, the default is in force in its place, the panel names it, and the file
// keeps it until a save, which then goes through with the default.
test('a stored server that the rule refuses: nothing posted to it, the default in force, the file kept until a save', async (t) => {
  const show = await startShow();
  t.after(() => show.close());
  const stored = `http://localhost.lan:${show.port}`;
  const bridge = await posting(t, stored, { wrap: privateMounts(dir, { names: ['localhost.lan'] }) });
  const before = readFileSync(bridge.cfgFile, 'utf8');
  // Frames and ticks go on for a few seconds: several attempts, each of them elsewhere.
  const s = await stateWhere(bridge, (st) => st.error === unreachable, { what: 'an attempt made' });
  await sleep(3000);
  assert.equal(s.server, 'https://show.tavrinslight.invalid', 'the default in force');
  assert.deepEqual(show.requests, [], 'nothing reached the stored server');
  const settings = await panelJSON('/api/settings');
  assert.equal(settings.refusedServer.server, stored);
  assert.match(settings.refusedServer.reason, /^en http simple, la clé passerait en clair/);
  assert.equal(readFileSync(bridge.cfgFile, 'utf8'), before, 'the file keeps the stored value');
  // A save that sends the stored value back, as a page that still shows it would.
  const r = await fetch(new URL('/api/config', panelURL), {
    method: 'POST', headers: { 'X-TL': '1' }, body: JSON.stringify({ universe: 3, server: stored }), signal: AbortSignal.timeout(5000 * slow),
  });
  assert.equal(r.status, 200, await r.text());
  const saved = JSON.parse(readFileSync(bridge.cfgFile, 'utf8'));
  assert.deepEqual([saved.universe, saved.server, saved.key], [3, 'https://show.tavrinslight.invalid', key]);
  assert.equal((await panelJSON('/api/settings')).refusedServer, undefined);
  assert.deepEqual(show.requests, []);
});

// A show server named in letters beyond ASCII, which this bridge's private mount namespace maps to
// this computer in its IDNA form only: saved through the panel, posted to under that form (the Host
// header and the certificate's name), kept in the file as typed, and loaded from it at the next start.
test('a server named in letters beyond ASCII: saved, posted to in its IDNA form, loaded again', async (t) => {
  const show = await startShow({ tls: pki.trusted });
  t.after(() => show.close());
  const wrap = trustForBridge(dir, pki.trusted.caFile, prefix, { names: [idnAscii] });
  const typed = `https://${idnHost}:${show.port}`;
  const inUse = `https://${idnAscii}:${show.port}`;
  let bridge = await posting(t, show.url('localhost'), { wrap });
  await stateWhere(bridge, (st) => st.lastOut >= 0, { what: 'a first frame at localhost' });
  const r = await fetch(new URL('/api/config', panelURL), {
    method: 'POST', headers: { 'X-TL': '1' }, body: JSON.stringify({ server: `${typed}/` }), signal: AbortSignal.timeout(5000 * slow),
  });
  assert.equal(r.status, 200, await r.text());
  const saved = JSON.parse(readFileSync(bridge.cfgFile, 'utf8'));
  assert.equal(saved.server, typed, 'the file keeps the name as typed');
  const atName = (from) => show.requests.slice(from).filter((q) => q.headers.host === `${idnAscii}:${show.port}`);
  let mark = show.mark();
  await stateWhere(bridge, (st) => st.error === '' && atName(mark).length >= 1, { what: 'a post under the IDNA name' });
  assert.equal(atName(mark)[0].url, framePath);
  assert.equal((await panelJSON('/api/state')).server, typed);
  assert.equal((await panelJSON('/api/settings')).serverInUse, inUse);

  // The next start loads it from the file and posts there again.
  await bridge.stop();
  mark = show.mark();
  bridge = await posting(t, saved.server, { wrap });
  const s = await stateWhere(bridge, (st) => st.error === '' && atName(mark).length >= 1, { what: 'a post after the restart' });
  assert.equal(s.server, typed);
  assert.equal((await panelJSON('/api/settings')).serverInUse, inUse);
  assert.equal((await panelJSON('/api/settings')).refusedServer, undefined);
});
