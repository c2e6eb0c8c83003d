// Requests far larger than anything the panel page sends: header lines and request lines of 64 KB,
// thousands of headers, bodies of a megabyte. Each is refused (a 4xx, or the connection closed
// without an answer), the bridge keeps running and serving, and the settings stay as they were, in
// memory and in the file.
import { isolate, slow, startBridge, rawHttp, target } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { assertMemoryBack, quitCleanly, mb, rss } from './memory.mjs';

const settings = { key: 'tlb_oversizetest_01', universe: 5, address: 9, server: 'https://show.test' };
const megabyte = 1 << 20;
const head = (lines) => `POST /api/config HTTP/1.1\r\nHost: 127.0.0.1:6460\r\nX-TL: 1\r\n${lines}`;
const withBody = (body, extra = '') =>
  Buffer.from(head(`${extra}Content-Length: ${Buffer.byteLength(body)}\r\nConnection: close\r\n\r\n${body}`));
const change = '{"universe":9,"address":20}';
// A chunked body of `size` bytes in chunks of 4 KB.
function chunked(size) {
  const chunk = 'a'.repeat(4096);
  let out = `{"universe":9,"x":"`;
  while (out.length < size) out += chunk;
  const parts = [];
  for (let i = 0; i < out.length; i += 4096) {
    const piece = out.slice(i, i + 4096);
    parts.push(`${piece.length.toString(16)}\r\n${piece}\r\n`);
  }
  return Buffer.from(head(`Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n${parts.join('')}0\r\n\r\n`));
}

// [what, the bytes sent]: each one also carries a settings change, which must not be taken.
const cases = [
  ['a 64 KB header line', withBody(change, `X-Big: ${'h'.repeat(65536)}\r\n`)],
  ['a 64 KB request line', Buffer.from(`POST /api/config?${'q'.repeat(65536)} HTTP/1.1\r\nHost: 127.0.0.1:6460\r\nX-TL: 1\r\n`
    + `Content-Length: ${change.length}\r\nConnection: close\r\n\r\n${change}`)],
  ['10,000 headers', withBody(change, Array.from({ length: 10000 }, (_, i) => `X-H${i}: ${i}\r\n`).join(''))],
  ['a 64 KB header on the state route', Buffer.from(`GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:6460\r\nX-Big: ${'h'.repeat(65536)}\r\nConnection: close\r\n\r\n`)],
  ['a 1 MB object', withBody(`{"universe":9,"x":"${'a'.repeat(megabyte)}"}`)],
  ['1 MB of bytes that are no JSON', withBody('\u00ff'.repeat(megabyte))],
  ['a 1 MB chunked body', chunked(megabyte)],
  ['a length beyond 64 bits', Buffer.from(head(`Content-Length: 99999999999999999999999\r\nConnection: close\r\n\r\n${change}`))],
];

let bridge;
before(async () => { bridge = await startBridge({ settings }); });
after(() => bridge?.stop());

// The answer, or how the connection ended without one (a reset is the system's way of closing on
// a sender that is still sending).
async function send(bytes) {
  try {
    return await rawHttp(bytes, { timeout: 10000 * slow });
  } catch (e) {
    return { status: null, closed: true, reset: e.code };
  }
}

test('oversized requests are refused, the bridge serves on, the settings are untouched', async (t) => {
  const file = readFileSync(bridge.cfgFile);
  const before = rss(bridge.pid);
  for (const [what, bytes] of cases) {
    const r = await send(bytes);
    t.diagnostic(`${what}: ${r.status ?? (r.reset ? `reset (${r.reset})` : 'closed unanswered')}`);
    if (r.status !== null) assert.ok(r.status >= 400 && r.status < 500, `${what}: status ${r.status}`);
    else assert.equal(r.closed, true, `${what}: neither answered nor closed`);
    assert.ok(bridge.running, `${what}: the bridge is running`);
    const s = await bridge.state();
    assert.deepEqual([s.universe, s.address, s.server], [settings.universe, settings.address, settings.server], what);
    assert.deepEqual(readFileSync(bridge.cfgFile), file, `${what}: the settings file`);
  }
  const afterwards = rss(bridge.pid);
  t.diagnostic(`RSS before ${mb(before)}, after ${mb(afterwards)}`);
  // Nothing of a refused request is kept: within 4 MB of before, a few times what the allocator
  // keeps here (0.5 MB natively), and less than the three megabyte bodies if they were kept whole.
  // Wine's heap keeps more and varies with the machine's load (1.2 MB, once 4.2 MB seen): 8 MB
  // there, where the same code's native run is the finer check.
  assertMemoryBack(t, bridge.pid, before, afterwards, (target === 'wine' ? 8 : 4) * 1048576);

  // And a plain settings change is served as ever.
  const ok = await rawHttp(withBody(change));
  assert.deepEqual([ok.status, ok.body.toString()], [200, '{"ok":true}']);
  const s = await bridge.state();
  assert.deepEqual([s.universe, s.address], [9, 20]);
  await quitCleanly(bridge);
});
