// Proxies from the environment, with Debian's tinyproxy on loopback: HTTPS_PROXY for https (a
// CONNECT tunnel), HTTP_PROXY for http, NO_PROXY, never for localhost. The show server is reached as
// show.test, a name that the bridge's and tinyproxy's private mount namespaces map to loopback.
import { isolate, target, sleep, startBridge, tempDir, winePrefix } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import net from 'node:net';
import { after, before, describe, test } from 'node:test';
import {
  deliver, freePort, key, makePKI, openDesk, privateMounts, startShow, startTinyproxy, stateWhere, testHost, trustForBridge, unreachable,
} from './show.mjs';

const values = [9, 8, 7, 6, 5, 4, 3, 2];
let dir, pki, prefix, wrap, proxy, secure, plain;

before(async () => {
  dir = tempDir('pont-uplink-proxy-');
  pki = makePKI(dir);
  if (target === 'wine') prefix = winePrefix();
  wrap = trustForBridge(dir, pki.trusted.caFile, prefix);
  proxy = await startTinyproxy(dir, { wrap: privateMounts(dir) });
  secure = await startShow({ tls: pki.trusted });
  plain = await startShow();
});

after(async () => {
  await proxy?.stop();
  await secure?.close();
  await plain?.close();
});

// Starts a bridge with this environment and server, waits for the outcome expected, stops it;
// returns the state and the request lines that the proxy `via` logged meanwhile.
async function attempt(env, server, { expect = 'success', via = proxy } = {}) {
  const before = via.requests().length;
  const bridge = await startBridge({ settings: { key, universe: 0, address: 1, server }, env, wrap, prefix });
  let desk, state;
  try {
    desk = await openDesk();
    await deliver(bridge, desk, values);
    state = await stateWhere(bridge, (s) => (expect === 'success' ? s.lastOut >= 0 : s.error === expect),
      { what: expect });
  } finally {
    desk?.close();
    await bridge.stop();
  }
  // The proxy writes its log line a little after the request: what this bridge sent just before it
  // ended belongs to this attempt, not to the next one.
  for (let seen = -1, end = Date.now() + 5000; seen !== via.requests().length && Date.now() < end;) {
    seen = via.requests().length;
    await sleep(500);
  }
  return { state, proxied: via.requests().slice(before) };
}

// Through the proxy: one CONNECT tunnel to the show server, or several when a loaded machine made
// the bridge open a new one for a later post; never anything else.
function tunnelled(proxied) {
  assert.ok(proxied.length > 0, 'no request went through the proxy');
  for (const line of proxied) assert.equal(line, `CONNECT ${testHost}:${secure.port} HTTP/1.1`);
}

const secureURL = () => `https://${testHost}:${secure.port}`;

test('HTTPS_PROXY: the post goes through a CONNECT tunnel of the proxy', async (t) => {
  const { state, proxied } = await attempt({ HTTPS_PROXY: proxy.url }, secureURL());
  assert.equal(state.error, '');
  tunnelled(proxied);
});

test('https_proxy in lower case does the same', async (t) => {
  const { proxied } = await attempt({ https_proxy: proxy.url }, secureURL());
  tunnelled(proxied);
});

const bypassing = [
  () => testHost,
  () => '.test',
  () => `other.example, ${testHost}`,
  () => `${testHost}:${secure.port}`,
  () => '*',
];
for (const [i, noProxy] of bypassing.entries()) {
  test(`NO_PROXY naming the host (form ${i + 1} of ${bypassing.length}): straight to the server`, async (t) => {
    const { proxied } = await attempt({ HTTPS_PROXY: proxy.url, NO_PROXY: noProxy() }, secureURL());
    assert.deepEqual(proxied, [], noProxy());
  });
}

test('NO_PROXY naming another host: through the proxy', async (t) => {
  const { proxied } = await attempt({ HTTPS_PROXY: proxy.url, NO_PROXY: 'other.example' }, secureURL());
  tunnelled(proxied);
});

test('localhost and loopback addresses never go through the proxy', async (t) => {
  const { proxied } = await attempt({ HTTPS_PROXY: proxy.url, HTTP_PROXY: proxy.url }, `https://localhost:${secure.port}`);
  assert.deepEqual(proxied, []);
  const again = await attempt({ HTTPS_PROXY: proxy.url, HTTP_PROXY: proxy.url }, plain.url('127.0.0.1'));
  assert.deepEqual(again.proxied, []);
});

// Plain http goes only to this computer, which is never proxied: a stored plain http server
// elsewhere is not used, neither through HTTP_PROXY nor directly (the default, unreachable here,
// stands in for it).
test('HTTP_PROXY (upper case) and a stored plain http server elsewhere: nothing posted to it, through the proxy or not', async (t) => {
  const mark = plain.mark();
  const { proxied } = await attempt({ HTTP_PROXY: proxy.url }, `http://${testHost}:${plain.port}`, { expect: unreachable });
  assert.deepEqual(proxied, []);
  assert.deepEqual(plain.since(mark), []);
});

test('http_proxy does not apply to https (also not through WinHTTP\'s own defaults)', async (t) => {
  const { proxied } = await attempt({ http_proxy: `http://127.0.0.1:${await freePort()}` }, secureURL());
  assert.deepEqual(proxied, []);
});

test('a proxy that cannot be reached: unreachable', async (t) => {
  await attempt({ HTTPS_PROXY: `http://127.0.0.1:${await freePort()}` }, secureURL(), { expect: unreachable });
});

test('the CONNECT to the proxy carries the User-Agent too: a proxy that filters on it sees the bridge', async (t) => {
  // A bare proxy that records each request head and refuses the tunnel.
  const heads = [];
  const refusing = net.createServer((s) => {
    let head = '';
    s.on('data', (d) => {
      head += d;
      if (!head.includes('\r\n\r\n')) return;
      heads.push(head.slice(0, head.indexOf('\r\n\r\n')));
      s.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n');
    });
    s.on('error', () => {});
  });
  await new Promise((resolve) => refusing.listen(0, '127.0.0.1', resolve));
  t.after(() => refusing.close());
  await attempt({ HTTPS_PROXY: `http://127.0.0.1:${refusing.address().port}` }, secureURL(),
    { expect: unreachable, via: { requests: () => heads } });
  assert.ok(heads.length > 0, 'no CONNECT');
  for (const head of heads) {
    const [line, ...fields] = head.split('\r\n');
    assert.equal(line, `CONNECT ${testHost}:${secure.port} HTTP/1.1`);
    assert.deepEqual(fields.filter((f) => /^user-agent:/i.test(f)), ['User-Agent: TavrinsLightPont/1.0.0'], head);
  }
});

test('a proxy of another scheme than http: unreachable, never around it', async (t) => {
  const before = secure.requests.length;
  const { proxied } = await attempt({ HTTPS_PROXY: `socks5://127.0.0.1:${proxy.port}` }, secureURL(), { expect: unreachable });
  assert.deepEqual(proxied, []);
  assert.equal(secure.requests.length, before, 'nothing reached the server directly');
});

describe('a proxy that asks for credentials', () => {
  let guarded;
  before(async () => {
    guarded = await startTinyproxy(dir, { wrap: privateMounts(dir), extra: ['BasicAuth pont s3cret'] });
  });
  after(() => guarded?.stop());

  test('gets those written in its URL (percent escapes decoded)', {
    skip: target === 'wine' && 'Wine\'s WinHTTP does not read the proxy\'s answer to CONNECT: a 407 comes out as TLS error '
      + '12157, so no credentials can be given (Windows reports the 407, which the bridge answers with them)',
  }, async () => {
    const { state, proxied } = await attempt({ HTTPS_PROXY: `http://pont:s3cr%65t@127.0.0.1:${guarded.port}` }, secureURL(),
      { via: guarded });
    assert.equal(state.error, '');
    assert.ok(proxied.includes(`CONNECT ${testHost}:${secure.port} HTTP/1.1`), proxied.join('; '));
  });

  test('without credentials the tunnel fails: unreachable', async () => {
    const before = secure.requests.length;
    await attempt({ HTTPS_PROXY: guarded.url }, secureURL(), { expect: unreachable, via: guarded });
    assert.equal(secure.requests.length, before);
  });
});
