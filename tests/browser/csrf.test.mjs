// Cross-site requests in a real browser: a page from another origin (http://127.0.0.2:PORT) tries
// to change the bridge's settings, to stop it and to read its state. What reaches the bridge, and
// what the bridge answers, is read from the browser's own network log (DevTools protocol), which
// records every request put on the wire, pre-flights included, with the status that came back.
import { isolate, startBridge, sleep, waitFor } from '../blackbox/lib/bridge.mjs';
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { KEY, KEY2, KEY_MASK, foreignSite, launchBrowser } from './lib/panel.mjs';

isolate(import.meta.url);

const PANEL = 'http://127.0.0.1:6460';
const SETTINGS = { key: KEY, universe: 7, address: 33, server: 'https://show.example.test' };
const EVIL = { key: KEY2, universe: 999, address: 99, server: 'https://evil.example.test' };

// The other site. Each attack page records what its script could learn in window.results.
const pages = {
  '/fetch': `<script>
    window.results = {};
    const attempt = async (name, run) => {
      try { results[name] = await run(); } catch (e) { results[name] = 'blocked: ' + e.name; }
    };
    (async () => {
      await attempt('jsonPost', async () => {
        const r = await fetch('${PANEL}/api/config', { method: 'POST',
          headers: { 'X-TL': '1', 'Content-Type': 'application/json' }, body: ${JSON.stringify(JSON.stringify(EVIL))} });
        return 'read ' + r.status + ' ' + await r.text();
      });
      await attempt('simplePost', async () => {
        const r = await fetch('${PANEL}/api/config', { method: 'POST', mode: 'no-cors',
          headers: { 'Content-Type': 'text/plain' }, body: ${JSON.stringify(JSON.stringify(EVIL))} });
        return r.type + ' ' + r.status + ' ' + JSON.stringify(await r.text());
      });
      await attempt('quitPost', async () => {
        const r = await fetch('${PANEL}/api/quit', { method: 'POST', mode: 'no-cors', body: '{}' });
        return r.type + ' ' + r.status + ' ' + JSON.stringify(await r.text());
      });
      await attempt('stateRead', async () => {
        const r = await fetch('${PANEL}/api/state');
        return 'read ' + await r.text();
      });
      await attempt('stateOpaque', async () => {
        const r = await fetch('${PANEL}/api/state', { mode: 'no-cors' });
        return r.type + ' ' + r.status + ' ' + JSON.stringify(await r.text());
      });
      results.done = true;
    })();
  </script>`,
  // A plain HTML form whose text/plain body spells a JSON object: {"universe":999,"x":"="}.
  '/form': `<form method="post" action="${PANEL}/api/config" enctype="text/plain">
      <input name='{"universe":999,"address":99,"x":"' value='"}'></form>
    <script>document.forms[0].submit();</script>`,
  '/quit-form': `<form method="post" action="${PANEL}/api/quit"><input name="a" value="1"></form>
    <script>document.forms[0].submit();</script>`,
};

let evil, evilOrigin, bridge, browser, settingsBytes;
before(async () => {
  evil = await foreignSite(pages);
  evilOrigin = evil.origin;
  bridge = await startBridge({ settings: SETTINGS });
  settingsBytes = readFileSync(bridge.cfgFile);
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await bridge?.stop();
  await evil?.close();
});

// Every request the page's browser sent to the panel, with the status the bridge answered.
async function wireLog(page) {
  const cdp = await page.context().newCDPSession(page);
  const sent = new Map();
  const answered = new Map();
  cdp.on('Network.requestWillBeSent', (e) => sent.set(e.requestId, { method: e.request.method, url: e.request.url, type: e.type }));
  cdp.on('Network.responseReceivedExtraInfo', (e) => answered.set(e.requestId, { status: e.statusCode, headers: e.headers }));
  await cdp.send('Network.enable');
  return () => [...answered].filter(([id]) => sent.get(id)?.url.startsWith(PANEL)).map(([id, a]) => ({ ...sent.get(id), ...a }));
}

test('another site cannot change, stop or read the bridge; the bridge itself refuses its requests', { timeout: 120000 }, async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  const log = await wireLog(page);

  await page.goto(`${evilOrigin}/fetch`);
  await page.waitForFunction(() => window.results?.done, null, { timeout: 20000 });
  const results = await page.evaluate(() => window.results);
  assert.equal(results.jsonPost, 'blocked: TypeError', 'the JSON POST with X-TL never gets its answer');
  assert.equal(results.simplePost, 'opaque 0 ""');
  assert.equal(results.quitPost, 'opaque 0 ""');
  assert.equal(results.stateRead, 'blocked: TypeError', 'the state document cannot be read');
  assert.equal(results.stateOpaque, 'opaque 0 ""');

  for (const form of ['/form', '/quit-form']) {
    await page.goto(`${evilOrigin}${form}`);
    await page.waitForURL(`${PANEL}/**`);
    assert.equal(await page.locator('body').innerText(), 'refusé\n', `${form}: the bridge’s refusal`);
  }
  await sleep(500);

  const wire = log().map(({ method, url, status, headers }) => ({
    request: `${method} ${new URL(url).pathname}`, status,
    cors: Object.keys(headers).filter((h) => /^access-control-/i.test(h)),
  }));
  const seen = (request) => wire.filter((w) => w.request === request);
  // The JSON POST carries a header of its own, so the browser asks first; the bridge refuses
  // the pre-flight, and the POST itself is never sent.
  assert.deepEqual(seen('OPTIONS /api/config').map((w) => w.status), [403]);
  // The simple POSTs (fetch in no-cors mode, the two forms) do reach the bridge: refused there.
  assert.deepEqual(seen('POST /api/config').map((w) => w.status), [403, 403]);
  assert.deepEqual(seen('POST /api/quit').map((w) => w.status), [403, 403]);
  // The GETs of the state carry the browser's word that another site sent them: refused too, and
  // never with a cross-origin permission.
  assert.deepEqual(seen('GET /api/state').map((w) => [w.status, w.cors]), [[403, []], [403, []]]);
  assert.deepEqual(wire.filter((w) => !['OPTIONS /api/config', 'POST /api/config', 'POST /api/quit', 'GET /api/state',
    'GET /favicon.ico'].includes(w.request)), [], 'nothing else went to the panel');

  // Nothing changed: settings in memory and on disk, and the bridge still runs.
  assert.ok(bridge.running);
  const s = await waitFor(() => bridge.state(), { what: 'the state document' });
  assert.deepEqual({ key: s.key, universe: s.universe, address: s.address, server: s.server },
    { ...SETTINGS, key: KEY_MASK });
  assert.ok(readFileSync(bridge.cfgFile).equals(settingsBytes), 'pont.json untouched');
  await context.close();
});
