// Requests that a browser makes on behalf of another web site. The browser tells where a request
// comes from (Sec-Fetch-Site, Origin); the bridge refuses everything another site starts except a
// top-level navigation to the panel, which is how the operator's address bar and the show
// console's hand-over link arrive.
import { isolate, startBridge } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { request, tl } from './http.mjs';

let bridge;
before(async () => {
  bridge = await startBridge({ settings: { universe: 2, address: 3, server: 'https://show.test' } });
});
after(() => bridge?.stop());

const navigation = { 'Sec-Fetch-Mode': 'navigate', 'Sec-Fetch-Dest': 'document', 'Sec-Fetch-User': '?1' };

test('what a browser sends from another site is refused; navigations and the page itself are served', async () => {
  const cases = [
    // The page's own requests.
    { method: 'GET', path: '/api/state', headers: { 'Sec-Fetch-Site': 'same-origin', 'Sec-Fetch-Mode': 'cors', 'Sec-Fetch-Dest': 'empty' }, status: 200 },
    { method: 'POST', path: '/api/config', headers: { ...tl, 'Sec-Fetch-Site': 'same-origin', 'Sec-Fetch-Mode': 'cors', Origin: 'http://127.0.0.1:6460' }, body: '{"universe":2,"address":3}', status: 200 },
    { method: 'POST', path: '/api/config', headers: { ...tl, Origin: 'http://localhost:6460' }, body: '{"universe":2,"address":3}', status: 200 },
    // Typed in the address bar, or the hand-over link followed from the show's web console.
    { method: 'GET', path: '/', headers: { 'Sec-Fetch-Site': 'none', ...navigation }, status: 200 },
    { method: 'GET', path: '/', headers: { 'Sec-Fetch-Site': 'cross-site', ...navigation }, status: 200 },
    // A program that is not a browser says nothing of the kind.
    { method: 'GET', path: '/api/state', headers: {}, status: 200 },
    // Another site's scripts, frames, images and forms.
    { method: 'GET', path: '/api/state', headers: { 'Sec-Fetch-Site': 'cross-site', 'Sec-Fetch-Mode': 'cors', 'Sec-Fetch-Dest': 'empty', Origin: 'http://127.0.0.2:8080' }, status: 403 },
    { method: 'GET', path: '/api/state', headers: { 'Sec-Fetch-Site': 'cross-site', 'Sec-Fetch-Mode': 'no-cors', 'Sec-Fetch-Dest': 'empty' }, status: 403 },
    { method: 'GET', path: '/api/state', headers: { 'Sec-Fetch-Site': 'same-site', 'Sec-Fetch-Mode': 'no-cors', 'Sec-Fetch-Dest': 'script' }, status: 403 },
    { method: 'GET', path: '/', headers: { 'Sec-Fetch-Site': 'cross-site', 'Sec-Fetch-Mode': 'navigate', 'Sec-Fetch-Dest': 'iframe' }, status: 403 },
    { method: 'GET', path: '/', headers: { 'Sec-Fetch-Site': 'cross-site', 'Sec-Fetch-Mode': 'no-cors', 'Sec-Fetch-Dest': 'image' }, status: 403 },
    { method: 'GET', path: '/api/state', headers: { Origin: 'http://attacker.example' }, status: 403 },
    { method: 'GET', path: '/api/state', headers: { Origin: 'null' }, status: 403 },
    { method: 'POST', path: '/api/config', headers: { ...tl, 'Sec-Fetch-Site': 'cross-site', 'Sec-Fetch-Mode': 'navigate', 'Sec-Fetch-Dest': 'document', Origin: 'http://127.0.0.2:8080' }, body: '{"universe":9}', status: 403 },
    { method: 'POST', path: '/api/quit', headers: { ...tl, Origin: 'http://127.0.0.2:8080' }, body: '{}', status: 403 },
  ];
  for (const c of cases) {
    const r = await request(c.method, c.path, { headers: c.headers, body: c.body });
    assert.equal(r.status, c.status, `${c.method} ${c.path} ${JSON.stringify(c.headers)}`);
  }
  const s = await bridge.state();
  assert.equal(s.universe, 2, 'no refused request changed the settings');
  assert.ok(bridge.running);
});
