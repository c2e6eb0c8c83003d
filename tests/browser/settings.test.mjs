// The "Réglages" card and the hand-over link in a real browser against the real bridge: the first
// poll fills the form, saving goes through the bridge's own checks, the browser's number checks
// block what they must, and a link from the show's web console vanishes from the address bar and
// the history at once and saves its settings at the operator's one click.
import { isolate, panelGet, startBridge, sleep, waitFor } from '../blackbox/lib/bridge.mjs';
import test, { after, afterEach, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  DOT, KEY, KEY2, KEY2_MASK, KEY_ERROR, KEY_MASK, SAVED, closePages, fields, launchBrowser, openPanel, readCell,
  readLine, recordConfigPosts, userClick, waitCell, waitLine,
} from './lib/panel.mjs';

isolate(import.meta.url);

const SERVER = 'https://show.example.test';
const START = { key: KEY, universe: 7, address: 33, server: SERVER };

let browser;
let bridge;
before(async () => {
  browser = await launchBrowser();
  bridge = await startBridge({ settings: START });
});
afterEach(closePages);
after(async () => {
  await bridge?.stop();
  await browser?.close();
});

// Puts the bridge back to the starting settings through its own API.
async function reset() {
  const r = await panelGet('/api/config', {
    method: 'POST', headers: { 'X-TL': '1', 'Content-Type': 'application/json' }, body: JSON.stringify(START),
  });
  assert.equal(r.status, 200);
  const s = await bridge.state();
  assert.deepEqual([s.key, s.universe, s.address, s.server], [KEY_MASK, 7, 33, SERVER]);
}

const settingsOf = (s) => ({ key: s.key, universe: s.universe, address: s.address, server: s.server });
const onDisk = () => JSON.parse(readFileSync(bridge.cfgFile, 'utf8'));
const filledFrom = (page, want) => waitFor(async () => {
  const f = await fields(page);
  return f.universe === want.universe && f.address === want.address && f.server === want.server && f;
}, { timeout: 10000, what: `fields ${JSON.stringify(want)}` });

test('at load "…" everywhere; the first state document fills the fields; later polls leave typing alone', { timeout: 90000 }, async () => {
  await reset();
  let release;
  const gate = new Promise((r) => { release = r; });
  const page = await openPanel(browser, {
    // Held state documents still go to the real bridge, only later.
    beforeLoad: (p) => p.route('**/api/state', async (route) => { await gate; await route.continue().catch(() => {}); }),
  });
  await sleep(300);
  for (const c of ['key', 'in', 'out']) assert.deepEqual(await readCell(page, c), { text: '…', cls: 'none', colour: DOT.none });
  for (const line of ['state-error', 'saved', 'form-error']) assert.equal(await readLine(page, line), null, line);
  assert.deepEqual(await fields(page), { key: '', universe: '', address: '', server: '' });
  assert.equal(await page.locator('#channels > *').count(), 0);
  assert.equal(await page.locator('#ips').textContent(), '…');
  assert.equal(await page.locator('#advanced').evaluate((d) => d.open), false);

  release();
  assert.deepEqual(await filledFrom(page, { universe: '7', address: '33', server: SERVER }),
    { key: '', universe: '7', address: '33', server: SERVER });
  await waitCell(page, 'key', { text: `Clé ${KEY_MASK}`, cls: 'ok' });
  assert.equal(await page.locator('#channels > *').count(), 8);

  let polls = 0;
  page.on('response', (r) => { if (r.url().endsWith('/api/state') && r.status() === 200) polls += 1; });
  await page.getByLabel('Univers DMX').fill('12');
  await page.getByLabel('Adresse de départ').fill('5');
  await page.getByText('Avancé').click();
  await page.getByLabel('Adresse du serveur').fill('https://typed.example.test');
  await page.getByLabel('Clé du pont').fill('tlb_typed');
  await waitFor(() => polls >= 3, { timeout: 10000, what: 'three more polls' });
  assert.deepEqual(await fields(page), { key: 'tlb_typed', universe: '12', address: '5', server: 'https://typed.example.test' });
  assert.deepEqual(page.errors, []);
});

// Each row fills the form, submits it (by the button or by Enter in a field), and checks what was
// posted, what the page says, and what the bridge holds and has written to its settings file.
const saves = [
  {
    name: 'empty key and a new universe: universe changed, key kept',
    fill: { universe: '12' }, submit: 'click',
    posted: { key: '', universe: 12, address: 33, server: SERVER },
    saved: true, bridge: { key: KEY_MASK, universe: 12, address: 33, server: SERVER }, disk: { key: KEY, universe: 12 },
  },
  {
    name: 'a key in surrounding spaces and a server with trailing slashes, by Enter',
    fill: { key: `  ${KEY2}\t`, server: ' https://new.example.test/// ' }, submit: 'enter',
    posted: { key: KEY2, universe: 7, address: 33, server: 'https://new.example.test///' },
    saved: true, bridge: { key: KEY2_MASK, universe: 7, address: 33, server: 'https://new.example.test' }, disk: { key: KEY2 },
  },
  {
    name: 'empty number fields: universe 0, address 1',
    fill: { universe: '', address: '' }, submit: 'click',
    posted: { key: '', universe: 0, address: 1, server: SERVER },
    saved: true, bridge: { key: KEY_MASK, universe: 0, address: 1, server: SERVER },
  },
  {
    name: 'a server the bridge does not take reappears as the stored one',
    fill: { universe: '4', server: 'http://example.test' }, submit: 'click',
    posted: { key: '', universe: 4, address: 33, server: 'http://example.test' },
    saved: true, bridge: { key: KEY_MASK, universe: 4, address: 33, server: SERVER },
  },
  {
    name: 'a key without the prefix: the bridge’s French key error, nothing changed',
    fill: { key: 'abc_0123456789', universe: '3' }, submit: 'click',
    posted: { key: 'abc_0123456789', universe: 3, address: 33, server: SERVER },
    error: KEY_ERROR, bridge: { key: KEY_MASK, universe: 7, address: 33, server: SERVER },
  },
];

test('the merge rule: shown as in force under « Avancé », saved with the form, kept by a save that does not name it', { timeout: 90000 }, async () => {
  await reset();
  const page = await openPanel(browser);
  await filledFrom(page, { universe: '7', address: '33', server: SERVER });
  await page.getByText('Avancé').click();
  const field = page.getByLabel('Plusieurs consoles sur le même univers');
  await waitFor(async () => (await field.inputValue()) === 'htp', { what: 'the rule in force' });
  assert.deepEqual(await field.locator('option').allTextContents(),
    ['la plus haute valeur l’emporte', 'la dernière modification l’emporte']);
  await field.selectOption({ label: 'la dernière modification l’emporte' });
  await page.getByRole('button', { name: 'Enregistrer' }).click();
  await waitLine(page, 'saved', SAVED);
  assert.equal((await (await panelGet('/api/settings')).json()).merge, 'ltp');
  assert.equal(onDisk().merge, 'ltp');
  // The one-click universe fix and other requests that do not name it leave it as it is.
  await reset();
  assert.equal((await (await panelGet('/api/settings')).json()).merge, 'ltp');
  // A page opened afresh shows it.
  const again = await openPanel(browser);
  await again.getByText('Avancé').click();
  await waitFor(async () => (await again.getByLabel('Plusieurs consoles sur le même univers').inputValue()) === 'ltp',
    { what: 'the saved rule in a new page' });
  const back = await panelGet('/api/config', {
    method: 'POST', headers: { 'X-TL': '1', 'Content-Type': 'application/json' }, body: JSON.stringify({ ...START, merge: 'htp' }),
  });
  assert.equal(back.status, 200);
  assert.deepEqual(page.errors, []);
});

for (const row of saves) {
  test(`save: ${row.name}`, { timeout: 90000 }, async () => {
    await reset();
    const page = await openPanel(browser);
    const posts = recordConfigPosts(page);
    await filledFrom(page, { universe: '7', address: '33', server: SERVER });
    if (row.fill.server !== undefined) await page.getByText('Avancé').click();
    const labels = { key: 'Clé du pont', universe: 'Univers DMX', address: 'Adresse de départ', server: 'Adresse du serveur' };
    for (const [k, v] of Object.entries(row.fill)) await page.getByLabel(labels[k]).fill(v);
    const typed = await fields(page);
    if (row.submit === 'enter') await page.getByLabel('Univers DMX').press('Enter');
    else await page.getByRole('button', { name: 'Enregistrer' }).click();

    if (row.saved) {
      await waitLine(page, 'saved', SAVED);
      assert.equal(await readLine(page, 'form-error'), null);
      assert.equal(await page.locator('#saved').evaluate((e) => getComputedStyle(e).color), 'rgb(134, 239, 172)');
      // The fields show what the bridge now holds; the key field is emptied.
      const want = row.bridge;
      await filledFrom(page, { universe: String(want.universe), address: String(want.address), server: want.server });
      assert.equal((await fields(page)).key, '');
      await waitCell(page, 'key', { text: `Clé ${want.key}`, cls: 'ok' });
    } else {
      await waitLine(page, 'form-error', `${row.error}\n`);
      assert.equal(await readLine(page, 'saved'), null);
      assert.equal(await page.locator('#form-error').evaluate((e) => getComputedStyle(e).color), 'rgb(252, 165, 165)');
      await sleep(1500);
      assert.deepEqual(await fields(page), typed, 'the fields stay as the user left them');
    }
    assert.equal(posts.length, 1);
    assert.equal(posts[0].method, 'POST');
    // The form also sends the merge rule it shows, the one in force here.
    assert.equal(posts[0].body, JSON.stringify({ ...row.posted, merge: 'htp', silence: 'hold', silenceSeconds: 5 }));
    assert.equal(posts[0].headers['content-type'], 'application/json');
    assert.equal(posts[0].headers['x-tl'], '1');
    assert.deepEqual(settingsOf(await bridge.state()), row.bridge);
    for (const [k, v] of Object.entries(row.disk ?? {})) assert.equal(onDisk()[k], v, `pont.json ${k}`);
    assert.deepEqual(page.errors, []);
  });
}

test('the browser’s own number checks block a submit that breaks them', { timeout: 90000 }, async () => {
  await reset();
  const page = await openPanel(browser);
  const posts = recordConfigPosts(page);
  await filledFrom(page, { universe: '7', address: '33', server: SERVER });
  const rows = [['Univers DMX', '64000'], ['Univers DMX', '-1'], ['Univers DMX', '2.5'],
    ['Adresse de départ', '0'], ['Adresse de départ', '506'], ['Adresse de départ', '1.5']];
  for (const [label, value] of rows) {
    const field = page.getByLabel(label);
    await field.fill(value);
    await page.getByRole('button', { name: 'Enregistrer' }).click();
    const { valid, message } = await field.evaluate((e) => ({ valid: e.validity.valid, message: e.validationMessage }));
    assert.equal(valid, false, `${label} ${value}`);
    assert.notEqual(message, '', `${label} ${value}: the browser explains`);
    await field.fill(label === 'Univers DMX' ? '7' : '33');
  }
  await sleep(500);
  assert.equal(posts.length, 0, 'nothing was sent');
  assert.equal(await readLine(page, 'saved'), null);
  assert.equal(await readLine(page, 'form-error'), null);
  assert.deepEqual(settingsOf(await bridge.state()), { key: KEY_MASK, universe: 7, address: 33, server: SERVER });
});

// The hand-over link: the panel URL with cle, u, a and s in the fragment. The page offers what the
// link carries and saves it when the operator presses « Enregistrer ces réglages ».
const q = (o) => '#' + new URLSearchParams(o).toString();
const confirmOffer = (page) => userClick(page, page.getByRole('button', { name: 'Enregistrer ces réglages' }));
const handOvers = [
  {
    name: 'all four parameters are saved in one click',
    hash: q({ cle: KEY2, u: '3', a: '17', s: 'http://localhost:9999/' }),
    posted: `{"key":"${KEY2}","universe":3,"address":17,"server":"http://localhost:9999/"}`,
    saved: true, bridge: { key: KEY2_MASK, universe: 3, address: 17, server: 'http://localhost:9999' },
  },
  {
    name: 'percent-encoding and "+" decode as in a query',
    hash: `#cle=${KEY2.replace('_', '%5F')}&u=%31%32&a=+2&s=https%3A%2F%2Fa.example.test%2Fshow+1`,
    posted: `{"key":"${KEY2}","universe":12,"address":2,"server":"https://a.example.test/show 1"}`,
    saved: true, bridge: { key: KEY2_MASK, universe: 12, address: 2, server: 'https://a.example.test/show 1' },
  },
  {
    name: 'only the key: universe 0, address 1, server kept',
    hash: q({ cle: KEY2 }),
    posted: `{"key":"${KEY2}","universe":0,"address":1,"server":""}`,
    saved: true, bridge: { key: KEY2_MASK, universe: 0, address: 1, server: SERVER },
  },
  {
    name: 'a universe the bridge refuses reappears as the stored one',
    hash: q({ cle: KEY2, u: '64000', a: '9', s: 'https://other.example.test' }),
    posted: `{"key":"${KEY2}","universe":64000,"address":9,"server":"https://other.example.test"}`,
    saved: true, bridge: { key: KEY2_MASK, universe: 7, address: 9, server: 'https://other.example.test' },
  },
  {
    name: 'a u that is no number at all is sent as null and sets universe 0',
    hash: q({ cle: KEY2, u: 'abc', a: '9' }),
    posted: `{"key":"${KEY2}","universe":null,"address":9,"server":""}`,
    saved: true, bridge: { key: KEY2_MASK, universe: 0, address: 9, server: SERVER },
  },
  {
    name: 'a fractional u: "Réglages illisibles"',
    hash: q({ cle: KEY2, u: '1.5', a: '17' }),
    posted: `{"key":"${KEY2}","universe":1.5,"address":17,"server":""}`,
    error: 'Réglages illisibles', bridge: { key: KEY_MASK, universe: 7, address: 33, server: SERVER },
  },
  {
    name: 'the key is sent as given, not trimmed',
    hash: `#cle=+${KEY2}&u=2`,
    posted: `{"key":" ${KEY2}","universe":2,"address":1,"server":""}`,
    error: KEY_ERROR, bridge: { key: KEY_MASK, universe: 7, address: 33, server: SERVER },
  },
  {
    name: 'no cle: the fragment is left alone and nothing is sent',
    hash: q({ u: '5', a: '9', s: 'https://other.example.test' }),
    bridge: { key: KEY_MASK, universe: 7, address: 33, server: SERVER },
  },
  {
    name: 'an empty cle counts as none',
    hash: q({ cle: '', u: '5' }),
    bridge: { key: KEY_MASK, universe: 7, address: 33, server: SERVER },
  },
];

for (const row of handOvers) {
  test(`hand-over: ${row.name}`, { timeout: 90000 }, async () => {
    await reset();
    const urls = [];
    let posts;
    const page = await openPanel(browser, {
      hash: row.hash,
      beforeLoad: (p) => {
        posts = recordConfigPosts(p);
        p.on('request', (r) => urls.push(r.url()));
      },
    });
    const handled = row.saved || row.error;
    if (handled) await confirmOffer(page);
    else assert.equal(await page.locator('#offer').isVisible(), false, 'no offer without a key');
    if (row.saved) await waitLine(page, 'saved', SAVED);
    // A refusal is shown on the card, which stays until the operator saves or cancels.
    else if (row.error) await waitLine(page, 'offer-error', `${row.error}\n`);
    else await sleep(1500);

    const want = row.bridge;
    await filledFrom(page, { universe: String(want.universe), address: String(want.address), server: want.server });
    assert.deepEqual(settingsOf(await bridge.state()), want);
    assert.deepEqual(posts.map((p) => p.body), handled ? [row.posted] : []);
    if (handled) assert.equal(posts[0].headers['x-tl'], '1');

    // The key leaves the address bar and the history; no request URL ever carried the fragment.
    const { href, length } = await page.evaluate(() => ({ href: location.href, length: history.length }));
    assert.equal(href, handled ? 'http://127.0.0.1:6460/' : `http://127.0.0.1:6460/${row.hash}`);
    assert.equal(length, 2, 'about:blank and the panel, nothing more');
    for (const u of urls) assert.ok(!u.includes('#') && !u.includes(KEY2), `request URL ${u}`);
    if (handled) {
      await page.goBack();
      assert.equal(page.url(), 'about:blank', 'the entry before the panel is the blank page, not the link');
    }
    assert.deepEqual(page.errors, []);
  });
}

// A state document that the bridge wrote before a change but that reaches the page after the
// change's answer must not fill the form: the fields would keep the old settings for good. Once
// the operator has confirmed the hand-over, the next poll is answered by the bridge before the
// save reaches it and handed to the page only once the save has been answered; the poll that
// follows the save waits for that.
test('hand-over: a state document older than the save does not fill the fields', { timeout: 90000 }, async () => {
  await reset();
  let armed = false;
  let held = false;
  let fetched, delivered;
  const stateFetched = new Promise((r) => { fetched = r; });
  const staleDelivered = new Promise((r) => { delivered = r; });
  const page = await openPanel(browser, {
    hash: q({ cle: KEY2, u: '5', a: '9', s: 'https://other.example.test' }),
    beforeLoad: async (p) => {
      await p.route('**/api/config', async (route) => { await stateFetched; await route.continue(); });
      await p.route('**/api/state', async (route) => {
        if (!armed) return route.continue();
        if (held) {
          await staleDelivered;
          return route.continue();
        }
        held = true;
        const stale = await route.fetch();
        fetched();
        await p.waitForFunction(() => !document.getElementById('saved').hidden);
        await route.fulfill({ response: stale });
        delivered();
      });
    },
  });
  await page.waitForFunction(() => !document.getElementById('offer-save').disabled);
  armed = true;
  await confirmOffer(page);
  await waitLine(page, 'saved', SAVED);
  await staleDelivered;
  assert.deepEqual(settingsOf(await bridge.state()), { key: KEY2_MASK, universe: 5, address: 9, server: 'https://other.example.test' });
  await filledFrom(page, { universe: '5', address: '9', server: 'https://other.example.test' });
});

// The same after the form's own save, from which every field follows the settings in force again:
// a poll asked before the save, answered by the bridge before it and handed to the page only once
// the save is taken, must not put the earlier values back. The state documents asked after the
// save wait until the fields have been read, so that none of them could hide such a fill.
test('form save: a state document asked before the save does not fill the fields', { timeout: 90000 }, async () => {
  await reset();
  let armed = false;
  let held = false;
  let accepted = false;
  let fetched, delivered, read;
  const staleFetched = new Promise((r) => { fetched = r; });
  const staleDelivered = new Promise((r) => { delivered = r; });
  const fieldsRead = new Promise((r) => { read = r; });
  const page = await openPanel(browser, {
    beforeLoad: async (p) => {
      await p.route('**/api/config', async (route) => {
        const answer = await route.fetch();
        accepted = true;
        await route.fulfill({ response: answer });
      });
      await p.route('**/api/state', async (route) => {
        if (accepted) {
          await fieldsRead;
          return route.continue().catch(() => {});
        }
        if (!armed || held) return route.continue();
        held = true;
        const stale = await route.fetch();
        fetched();
        await p.waitForFunction(() => !document.getElementById('saved').hidden);
        await route.fulfill({ response: stale });
        delivered();
      });
    },
  });
  await filledFrom(page, { universe: '7', address: '33', server: SERVER });
  const typed = { universe: '5', address: '9', server: SERVER };
  await page.getByLabel('Univers DMX').fill(typed.universe);
  await page.getByLabel('Adresse de départ').fill(typed.address);
  armed = true;
  await staleFetched;
  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await waitLine(page, 'saved', SAVED);
  await staleDelivered;
  await sleep(500);
  assert.deepEqual(await fields(page), { key: '', ...typed }, 'the fields after the older document');
  read();
  assert.deepEqual(settingsOf(await bridge.state()), { key: KEY_MASK, universe: 5, address: 9, server: typed.server });
  await filledFrom(page, typed);
  assert.deepEqual(page.errors, []);
});

// The bridge opens the panel at start; the show's web console then opens a second tab with its
// link and saves key, universe, address and server there. Back in the first tab, the operator
// changes the start address and saves: the console's key, universe and server survive, the first
// tab's form has followed them in every field left alone, and it said what changed meanwhile.
test('two tabs: a hand-over in one, a save in the other keeps what the hand-over set', { timeout: 120000 }, async () => {
  await reset();
  const first = await openPanel(browser);
  const posts = recordConfigPosts(first);
  await filledFrom(first, { universe: '7', address: '33', server: SERVER });
  await first.getByLabel('Adresse de départ').fill('12');

  const CONSOLE = 'https://console.example.test';
  const hash = '#' + new URLSearchParams({ cle: KEY2, u: '9', a: '40', s: CONSOLE }).toString();
  const second = await openPanel(browser, { hash });
  const offerSave = second.getByRole('button', { name: 'Enregistrer ces réglages' });
  await waitFor(() => offerSave.isEnabled(), { timeout: 10000, what: 'the offer ready' });
  await confirmOffer(second);
  await waitLine(second, 'saved', SAVED);

  // The first tab: untouched fields follow, the one being edited stays, and the change is said.
  const followed = await filledFrom(first, { universe: '9', address: '12', server: CONSOLE });
  assert.equal(followed.key, '');
  const notice = await waitLine(first, 'form-changed', /ont changé ailleurs/);
  for (const part of ['Univers DMX\u00a0: 7 → 9', `Adresse du serveur\u00a0: ${SERVER} → ${CONSOLE}`,
    `Clé du pont\u00a0: ${KEY_MASK} → ${KEY2_MASK}`, 'Adresse de départ\u00a0: 33 → 40']) {
    assert.ok(notice.text.includes(part), `${part} in ${JSON.stringify(notice.text)}`);
  }

  await first.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await waitLine(first, 'saved', SAVED);
  assert.deepEqual(posts.map((p) => JSON.parse(p.body)), [{ key: '', universe: 9, address: 12, server: CONSOLE, merge: 'htp', silence: 'hold', silenceSeconds: 5 }]);
  assert.deepEqual(settingsOf(await bridge.state()), { key: KEY2_MASK, universe: 9, address: 12, server: CONSOLE });
  assert.deepEqual({ key: onDisk().key, server: onDisk().server }, { key: KEY2, server: CONSOLE });
  assert.equal(await readLine(first, 'form-changed'), null, 'said until the save');
  assert.deepEqual([...first.errors, ...second.errors], []);
});

// The one-click universe fix changes the universe alone: the other settings are those in force,
// not the form's, even while the operator is typing in it.
test('the universe fix sends the settings in force, leaves the field being edited alone', { timeout: 120000 }, async () => {
  await reset();
  const page = await openPanel(browser);
  const posts = recordConfigPosts(page);
  await filledFrom(page, { universe: '7', address: '33', server: SERVER });
  await page.getByLabel('Adresse de départ').fill('99');
  // The fix's button, as the reception advice shows it for a desk on universe 3.
  await page.evaluate(() => {
    const fix = document.getElementById('fix-universe');
    fix.dataset.universe = '3';
    fix.hidden = false;
    fix.click();
  });
  await waitLine(page, 'saved', SAVED);
  assert.deepEqual(posts.map((p) => JSON.parse(p.body)), [{ key: '', universe: 3, address: 33, server: SERVER, merge: 'htp', silence: 'hold', silenceSeconds: 5 }]);
  await filledFrom(page, { universe: '3', address: '99', server: SERVER });
});
