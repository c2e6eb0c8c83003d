// The uplink against a real test show server: what it sends, and what each kind of answer leaves in
// the panel's state document ("error" and "lastOut"). One bridge posts the same frame every second;
// each case changes how the server answers and waits for the outcome of its own requests.
import { isolate, startBridge, panelJSON } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  deliver, framePath, key, openDesk, startShow, stateWhere, unreachable,
} from './show.mjs';

const values = [255, 0, 128, 0, 0, 0, 0, 0];
const body = `{"ch":[255,0,128,0,0,0,0,0],"key":"${key}"}`;
// The program and the version that the state document reports, on every request of the uplink.
const userAgent = 'TavrinsLightPont/1.0.0';
let show, bridge, desk;

before(async () => {
  show = await startShow();
  // Trailing slashes on the base URL go.
  bridge = await startBridge({ settings: { key, universe: 0, address: 1, server: `${show.url()}///` } });
  desk = await openDesk();
  await deliver(bridge, desk, values);
});

after(async () => {
  desk?.close();
  if (bridge) await bridge.stop();
  await show?.close();
});

const answer = (status, text = '', headers = {}) => (req, res) => {
  res.writeHead(status, headers);
  res.end(text);
};

// `hops` redirects with this status along /hop/1, /hop/2, ..., then `last`.
const chain = (status, hops, last = answer(200, 'fine')) => (req, res) => {
  const n = Number(/\/hop\/(\d+)$/.exec(req.url)?.[1] ?? 0);
  if (n < hops) answer(status, 'moved on', { Location: `/hop/${n + 1}` })(req, res);
  else last(req, res);
};

// Sets the server's answer, waits until a request of this case ends the way `done` says, and then
// until the state shows its outcome. Returns the state and the case's requests.
async function outcome(respond, { done = (rs) => rs.length >= 1, success, error }) {
  const mark = show.mark();
  show.respond = respond;
  let finished;
  const s = await stateWhere(bridge, (st) => {
    const rs = show.since(mark);
    if (!done(rs)) return false;
    finished ??= rs.at(-1).at;
    if (st.error !== error) return false;
    // A success is one that this case's last request brought: lastOut no older than it.
    return !success || (st.lastOut >= 0 && Date.now() - st.lastOut * 1000 >= finished - 100);
  }, { what: `error ${JSON.stringify(error)}` });
  return { state: s, requests: show.since(mark) };
}

test('a 200 answer: the POST as the show server sees it, success recorded, connection reused', async () => {
  const { state, requests } = await outcome(answer(200, 'ok'), { done: (rs) => rs.length >= 3, success: true, error: '' });
  assert.ok(state.lastOut >= 0 && state.lastOut < 2, `lastOut ${state.lastOut}`);
  for (const r of requests) {
    assert.equal(r.method, 'POST');
    assert.equal(r.url, framePath);
    assert.equal(r.headers['content-type'], 'application/json');
    assert.equal(r.headers['content-length'], String(Buffer.byteLength(body)));
    assert.equal(r.body, body);
    assert.equal(r.headers['user-agent'], userAgent);
    for (const [name, value] of Object.entries(r.headers)) assert.ok(!String(value).includes(key), `key in header ${name}`);
  }
  assert.equal(new Set(requests.map((r) => r.conn)).size, 1, 'one connection for every post');
});

const refusals = [
  ['401 with "  bad key\\n"', answer(401, '  bad key\n'), 'Le serveur refuse (401) : bad key'],
  ['500 with an empty body', answer(500), 'Le serveur refuse (500) : '],
  ['a 1000-byte refusal: its first 300 bytes', answer(403, `R${'x'.repeat(999)}`), `Le serveur refuse (403) : R${'x'.repeat(299)}`],
  // Byte 300 is the first byte of "é": the cut stays, and the state document shows it as U+FFFD.
  ['a body cut inside a character at byte 300', answer(400, `${'a'.repeat(299)}é and more`), `Le serveur refuse (400) : ${'a'.repeat(299)}\uFFFD`],
  ['a refusal with Unicode white space around it', answer(429, '\u00a0\u3000trop vite\u2028\r\n'), 'Le serveur refuse (429) : trop vite'],
];

for (const [name, respond, error] of refusals) {
  test(`${name} gives "${error.slice(0, 40)}…", lastOut kept`, async () => {
    // A success first, so that this case's outcome is a change.
    await outcome(answer(204), { success: true, error: '' });
    const before = (await panelJSON('/api/state')).lastOut;
    const { state } = await outcome(respond, { error });
    assert.ok(state.lastOut >= before, 'lastOut is not set by a refusal');
  });
}

test('a 204 answer is a success', async () => {
  await outcome(answer(418, 'teapot'), { error: 'Le serveur refuse (418) : teapot' });
  await outcome(answer(204), { success: true, error: '' });
});

const redirects = [
  [301, 'GET'], [302, 'GET'], [303, 'GET'], [307, 'POST'], [308, 'POST'],
];

for (const [status, method] of redirects) {
  test(`a ${status} to a 200 is a success; the request after it is a ${method}`, async () => {
    await outcome(answer(409, String(status)), { error: `Le serveur refuse (409) : ${status}` });
    const { requests } = await outcome(chain(status, 1), { done: (rs) => rs.some((r) => r.url === '/hop/1'), success: true, error: '' });
    const i = requests.findIndex((r) => r.url === '/hop/1');
    assert.ok(i >= 1);
    assert.equal(requests[i - 1].method, 'POST');
    assert.equal(requests[i - 1].url, framePath);
    assert.equal(requests[i].method, method);
    for (const r of requests) assert.equal(r.headers['user-agent'], userAgent, `${r.method} ${r.url}`);
    if (method === 'POST') {
      assert.equal(requests[i].body, body);
      assert.equal(requests[i].headers['content-type'], 'application/json');
    } else {
      assert.equal(requests[i].body, '');
      assert.equal(requests[i].headers['content-type'], undefined);
    }
  });
}

test('ten redirects are followed, an eleventh is not', async () => {
  await outcome(answer(409, 'ten'), { error: 'Le serveur refuse (409) : ten' });
  await outcome(chain(302, 10), { done: (rs) => rs.some((r) => r.url === '/hop/10'), success: true, error: '' });
  const { requests } = await outcome(chain(307, 11), { done: (rs) => rs.some((r) => r.url === '/hop/10'), error: unreachable });
  assert.ok(!requests.some((r) => r.url === '/hop/11'), 'no request after the eleventh redirect');
});

test('a redirect to another scheme than http(s) leaves the server unreachable', async () => {
  await outcome(answer(409, 'scheme'), { error: 'Le serveur refuse (409) : scheme' });
  await outcome(answer(302, '', { Location: 'ftp://127.0.0.1/frame' }), { error: unreachable });
});

test('a redirect without Location is the final answer: a 302 alone is a success', async () => {
  await outcome(answer(409, 'noloc'), { error: 'Le serveur refuse (409) : noloc' });
  await outcome(answer(302, 'stay'), { success: true, error: '' });
});
