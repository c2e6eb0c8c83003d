// Request shapes that no browser sends and that the HTTP rules let a server refuse: a header line
// continued on the next one (obsolete line folding), and the asterisk target of "OPTIONS *". The
// panel answers none of them (it closes the connection unanswered, as for other malformed
// requests), whatever they name, while the same request written plainly is served. A browser
// cannot send them, but any local program can.
import { isolate, startBridge } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { rawHttp } from '../lib/bridge.mjs';

let bridge;
before(async () => { bridge = await startBridge({ settings: { universe: 2, address: 3, server: 'https://show.test' } }); });
after(() => bridge.stop());

const body = '{"universe":9}';
const config = (headLines) =>
  `POST /api/config HTTP/1.1\r\n${headLines}X-TL: 1\r\nContent-Length: ${body.length}\r\nConnection: close\r\n\r\n${body}`;

// Each case: the refused bytes, and the same request written without the leniency, which is served.
const cases = [
  {
    name: 'Host folded onto the next line',
    refused: 'GET /api/state HTTP/1.1\r\nHost:\r\n 127.0.0.1:6460\r\nConnection: close\r\n\r\n',
    plain: 'GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:6460\r\nConnection: close\r\n\r\n',
  },
  {
    name: 'Host folded with a tab, on a settings change',
    refused: config('Host:\r\n\tlocalhost:6460\r\n'),
    plain: config('Host: localhost:6460\r\n'),
  },
  {
    name: 'Host continued by a blank folded line',
    refused: 'GET / HTTP/1.1\r\nHost: 127.0.0.1:6460\r\n \r\nConnection: close\r\n\r\n',
    plain: 'GET / HTTP/1.1\r\nHost: 127.0.0.1:6460\r\nConnection: close\r\n\r\n',
  },
  {
    name: 'another header folded, the Host plain',
    refused: 'GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:6460\r\nX-Note: a\r\n b\r\nConnection: close\r\n\r\n',
    plain: 'GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:6460\r\nX-Note: a b\r\nConnection: close\r\n\r\n',
  },
  {
    name: 'OPTIONS * with the panel header',
    refused: 'OPTIONS * HTTP/1.1\r\nHost: 127.0.0.1:6460\r\nX-TL: 1\r\nConnection: close\r\n\r\n',
    plain: 'OPTIONS / HTTP/1.1\r\nHost: 127.0.0.1:6460\r\nX-TL: 1\r\nConnection: close\r\n\r\n',
  },
  {
    name: 'GET *',
    refused: 'GET * HTTP/1.1\r\nHost: 127.0.0.1:6460\r\nConnection: close\r\n\r\n',
    plain: 'GET / HTTP/1.1\r\nHost: 127.0.0.1:6460\r\nConnection: close\r\n\r\n',
  },
];

test('folded header lines and the asterisk target are not answered; written plainly they are', async () => {
  for (const c of cases) {
    const r = await rawHttp(c.refused);
    assert.equal(r.closed, true, `${c.name}: closed`);
    assert.ok(r.status === null || r.status === 400, `${c.name}: no answer but a 400 (got ${r.status}: ${r.text.slice(0, 80)})`);
    assert.ok(!r.text.includes('<!doctype html') && !r.text.includes('"version"'), `${c.name}: neither the page nor the state`);
  }
  // Nothing of the refused settings change was taken.
  assert.equal((await bridge.state()).universe, 2);
  for (const c of cases) {
    const r = await rawHttp(c.plain);
    assert.equal(r.status, 200, `${c.name}, written plainly`);
  }
  assert.equal((await bridge.state()).universe, 9, 'the plain settings change was taken');
});

test('after a refused request on a kept-alive connection, nothing behind it is answered', async () => {
  const r = await rawHttp('GET /api/state HTTP/1.1\r\nHost:\r\n 127.0.0.1:6460\r\n\r\n' +
    'GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:6460\r\nConnection: close\r\n\r\n');
  assert.equal(r.closed, true);
  assert.equal(r.buffer.length, 0, 'the request behind the folded one is not read either');
  assert.ok(bridge.running);
});
