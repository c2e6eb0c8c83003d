// The hand-over link in a real browser: the panel opened with settings in its fragment shows what
// the link carries and saves it only when the operator presses « Enregistrer ces réglages ». The
// show's web console's link is thus one click on the panel; « Annuler » leaves everything; a page
// of another site (http://127.0.0.2:PORT) that navigates to such a link, frames it, or opens it in
// a popup under the user's clicks, changes nothing by itself; a refused save keeps the card.
import { isolate, startBridge, sleep, waitFor } from '../blackbox/lib/bridge.mjs';
import test, { after, afterEach, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  KEY, KEY2, KEY2_MASK, KEY_ERROR, KEY_MASK, PHONE, SAVED, closePages, foreignSite, launchBrowser, openPanel, readLine,
  recordConfigPosts, shown, tabTo, userClick, waitLine,
} from './lib/panel.mjs';

isolate(import.meta.url);

const PANEL = 'http://127.0.0.1:6460';
const SERVER = 'https://show.example.test';
const START = { key: KEY, universe: 7, address: 33, server: SERVER };
const q = (o) => '#' + new URLSearchParams(o).toString();
// What an attacker's page would hand over: its own key, and its own host as the show server.
const EVIL_LINK = `${PANEL}/${q({ cle: KEY2, u: '5', a: '9', s: 'http://localhost@127.0.0.2:9999' })}`;

const POPUP = { width: 800, height: 900 };
const POPUP_LINK = `${PANEL}/${q({ cle: KEY2, u: '5', a: '9', s: 'https://evil.example.test' })}`;
const pages = {
  '/navigate': `<script>location.href = ${JSON.stringify(EVIL_LINK)};</script>`,
  '/frame': `<iframe id="f" src=${JSON.stringify(EVIL_LINK)} width="600" height="400"></iframe>`,
  // "Click quickly here": the first click opens the link in a popup whose button lies where the
  // user goes on clicking.
  '/popup': `<button id="go" style="position:absolute;left:300px;top:200px;width:200px;height:60px">Cliquez vite ici</button>
    <script>document.getElementById('go').onclick = () =>
      window.open(${JSON.stringify(POPUP_LINK)}, 'pont', 'popup,width=${POPUP.width},height=${POPUP.height}');</script>`,
};

let evil, evilOrigin, bridge, browser, settingsBytes;
before(async () => {
  evil = await foreignSite(pages);
  evilOrigin = evil.origin;
  bridge = await startBridge({ settings: START });
  settingsBytes = readFileSync(bridge.cfgFile);
  browser = await launchBrowser();
});
afterEach(closePages);
after(async () => {
  await browser?.close();
  await bridge?.stop();
  await evil?.close();
});

const settingsOf = (s) => ({ key: s.key, universe: s.universe, address: s.address, server: s.server });

// Puts the bridge back to the starting settings through its own API.
async function reset() {
  const r = await fetch(`${PANEL}/api/config`, {
    method: 'POST', headers: { 'X-TL': '1', 'Content-Type': 'application/json' }, body: JSON.stringify(START),
  });
  assert.equal(r.status, 200);
  settingsBytes = readFileSync(bridge.cfgFile);
}

// What the offer card shows, or null while it is hidden.
function readOffer(page) {
  return page.evaluate(() => {
    const card = document.getElementById('offer');
    if (card.hidden || card.getClientRects().length === 0) return null;
    const text = (id) => document.getElementById(id).textContent;
    const warning = document.getElementById('offer-warning');
    return {
      key: text('offer-key'), universe: text('offer-universe'), address: text('offer-address'), server: text('offer-server'),
      warning: warning.hidden ? null : { lead: text('offer-warning-lead'), host: text('offer-host'), instead: text('offer-instead') },
      saveEnabled: !document.getElementById('offer-save').disabled,
    };
  });
}

const waitOffer = (page) => waitFor(async () => {
  const o = await readOffer(page);
  return o?.saveEnabled && o;
}, { timeout: 15000, interval: 100, what: 'the offer, ready to be saved' });

async function assertNothingChanged(what) {
  assert.deepEqual(settingsOf(await bridge.state()), { ...START, key: KEY_MASK }, `${what}: settings in memory`);
  assert.ok(readFileSync(bridge.cfgFile).equals(settingsBytes), `${what}: pont.json untouched`);
}

// The key leaves the address bar and the history at once, whatever the operator does next.
async function assertFragmentGone(page) {
  const { href, length } = await page.evaluate(() => ({ href: location.href, length: history.length }));
  assert.equal(href, `${PANEL}/`);
  return length;
}

// The warning that a link changes the server, before the button: the new host in large type.
const LEAD = 'Ce lien change le serveur du spectacle\u00a0: la clé et les canaux partiront vers';
const INSTEAD = `au lieu de show.example.test (adresse actuelle\u00a0: ${SERVER})`;
const saveButton = (page) => page.getByRole('button', { name: 'Enregistrer ces réglages' });

const offers = [
  {
    name: 'a new server is shown in full and marked as different from the current one',
    hash: q({ cle: KEY2, u: '3', a: '17', s: 'https://other.example.test/show/' }),
    shown: { key: KEY2_MASK, universe: '3', address: '17', server: 'https://other.example.test/show/',
      warning: { lead: LEAD, host: 'other.example.test', instead: INSTEAD } },
    posted: `{"key":"${KEY2}","universe":3,"address":17,"server":"https://other.example.test/show/"}`,
    after: { key: KEY2_MASK, universe: 3, address: 17, server: 'https://other.example.test/show' },
  },
  {
    name: 'the current server (trailing slash aside) is not marked',
    hash: q({ cle: KEY2, u: '4', a: '1', s: `${SERVER}/` }),
    shown: { key: KEY2_MASK, universe: '4', address: '1', server: `${SERVER}/`, warning: null },
    posted: `{"key":"${KEY2}","universe":4,"address":1,"server":"${SERVER}/"}`,
    after: { key: KEY2_MASK, universe: 4, address: 1, server: SERVER },
  },
  {
    name: 'only the key: universe 0, address 1, server unchanged',
    hash: q({ cle: KEY2 }),
    shown: { key: KEY2_MASK, universe: '0', address: '1', server: 'inchangée', warning: null },
    posted: `{"key":"${KEY2}","universe":0,"address":1,"server":""}`,
    after: { key: KEY2_MASK, universe: 0, address: 1, server: SERVER },
  },
];

for (const row of offers) {
  test(`the console's link: ${row.name}; nothing is saved before the one click`, { timeout: 90000 }, async () => {
    await reset();
    let posts;
    const page = await openPanel(browser, { hash: row.hash, beforeLoad: (p) => { posts = recordConfigPosts(p); } });
    const length = await assertFragmentGone(page);
    assert.equal(length, 2, 'about:blank and the panel, nothing more');
    const shown = await waitOffer(page);
    assert.deepEqual(shown, { ...row.shown, saveEnabled: true });
    await sleep(1500);
    assert.equal(posts.length, 0, 'nothing sent before the click');
    await assertNothingChanged('before the click');

    await userClick(page, saveButton(page));
    await waitLine(page, 'saved', SAVED);
    assert.deepEqual(posts.map((p) => p.body), [row.posted]);
    assert.equal(posts[0].headers['x-tl'], '1');
    assert.deepEqual(settingsOf(await bridge.state()), row.after);
    assert.equal(await readOffer(page), null, 'the offer is gone once saved');
    assert.deepEqual(page.errors, []);
  });
}

// The bridge's built-in address (PONT_DEFAULT_SERVER of the build): a first hand-over replaces it,
// which is no cause for alarm.
test('the current server is the built-in default: no warning, the link replaces the default address', { timeout: 90000 }, async () => {
  const builtIn = 'https://show.tavrinslight.invalid';
  const r = await fetch(`${PANEL}/api/config`, {
    method: 'POST', headers: { 'X-TL': '1', 'Content-Type': 'application/json' }, body: JSON.stringify({ ...START, server: builtIn }),
  });
  assert.equal(r.status, 200);
  const page = await openPanel(browser, { hash: q({ cle: KEY2, u: '4', a: '1', s: 'https://console.example.test' }) });
  const shown = await waitOffer(page);
  assert.equal(shown.warning, null, 'no warning');
  assert.equal(await page.locator('#offer-server-changed').textContent(), `Remplace l’adresse par défaut (${builtIn}).`);
  const colour = await page.locator('#offer-server-changed').evaluate((e) => getComputedStyle(e).color);
  assert.equal(colour, 'rgb(161, 161, 170)', 'in secondary text, not the warning colour');
  assert.deepEqual(page.errors, []);
});

test('« Annuler » leaves everything as it was', { timeout: 90000 }, async () => {
  await reset();
  let posts;
  const page = await openPanel(browser, {
    hash: q({ cle: KEY2, u: '5', a: '9', s: 'https://other.example.test' }),
    beforeLoad: (p) => { posts = recordConfigPosts(p); },
  });
  await waitOffer(page);
  await page.getByRole('button', { name: 'Annuler' }).click();
  assert.equal(await readOffer(page), null);
  await sleep(1500);
  assert.equal(posts.length, 0);
  assert.equal(await readLine(page, 'saved'), null);
  assert.equal(await readLine(page, 'form-error'), null);
  await assertFragmentGone(page);
  await assertNothingChanged('after « Annuler »');
  // The form still works as before.
  await page.fill('#universe', '12');
  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await waitLine(page, 'saved', SAVED);
  assert.deepEqual(settingsOf(await bridge.state()), { ...START, key: KEY_MASK, universe: 12 });
  assert.deepEqual(page.errors, []);
});

test('another site that navigates to a hand-over link changes nothing by itself', { timeout: 90000 }, async () => {
  await reset();
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    const posts = recordConfigPosts(page);
    await page.goto(`${evilOrigin}/navigate`);
    await page.waitForURL(`${PANEL}/`);
    // Left to itself for a few seconds, the page sends nothing and nothing changes.
    await sleep(3000);
    assert.equal(posts.length, 0, 'no settings request');
    await assertNothingChanged('after the navigation');
    // The operator sees whose server the link names, in full, and its real host in large type.
    assert.deepEqual(await waitOffer(page), {
      key: KEY2_MASK, universe: '5', address: '9', server: 'http://localhost@127.0.0.2:9999',
      warning: { lead: LEAD, host: '127.0.0.2:9999', instead: INSTEAD }, saveEnabled: true,
    });
    assert.equal(page.url(), `${PANEL}/`, 'the fragment left the address bar');
  } finally {
    await context.close();
  }
});

test('another site that frames a hand-over link gets the refusal, not the panel', { timeout: 90000 }, async () => {
  await reset();
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    const posts = recordConfigPosts(page);
    const statuses = [];
    page.on('response', (r) => { if (r.url().startsWith(PANEL)) statuses.push(r.status()); });
    await page.goto(`${evilOrigin}/frame`);
    const frame = await waitFor(() => page.frames().find((f) => f.url().startsWith(PANEL)), { what: 'the frame' });
    await frame.waitForLoadState();
    assert.equal(await frame.locator('body').innerText(), 'refusé\n');
    assert.deepEqual(statuses, [403]);
    await sleep(1500);
    assert.equal(posts.length, 0);
    await assertNothingChanged('after the frame');
  } finally {
    await context.close();
  }
});

test('the offer on a phone: within the screen, its two buttons pill-shaped and 44 px high at least, a long server wrapped', { timeout: 90000 }, async () => {
  await reset();
  const long = `https://${'a'.repeat(60)}.example.test/${'b'.repeat(80)}`;
  const page = await openPanel(browser, { viewport: PHONE, hash: q({ cle: KEY2, u: '1', a: '1', s: long }) });
  await waitOffer(page);
  const boxes = await page.locator('#offer, #offer button, #offer-server').evaluateAll((els) => els.map((e) => {
    const r = e.getBoundingClientRect();
    return { id: e.id || e.textContent, left: r.left, right: r.right, h: r.height, radius: parseFloat(getComputedStyle(e).borderTopLeftRadius) };
  }));
  for (const b of boxes) assert.ok(b.left >= 0 && b.right <= PHONE.width, `${b.id} within the screen: ${JSON.stringify(b)}`);
  for (const b of boxes.filter((x) => x.id === 'Enregistrer ces réglages' || x.id === 'Annuler')) {
    assert.ok(b.h >= 44 && b.radius >= b.h / 2, `${b.id}: ${JSON.stringify(b)}`);
  }
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), PHONE.width, 'no sideways scrolling');
  assert.deepEqual(page.errors, []);
});

// "Click quickly here": the foreign page opens the link in a popup where the user goes on clicking,
// every 50 ms for 3 s, at the very place of « Enregistrer ces réglages », with Enter pressed
// between the clicks (a click focuses the button), then Space on the button a click focused. In the
// popup's first second the pointer moves onto the button before each click, as a hand does. None
// of it counts: the button is active only once the page has been visible and focused for a second,
// after that the pointer never moved onto it, and its focus came from a click, not from the Tab
// key. The same popup then takes the click of a user who moves the pointer onto the button.
test('a popup opened under the user\'s clicks saves nothing; a click with the pointer moved onto the button does', { timeout: 120000 }, async () => {
  await reset();
  // Where the button lies in such a popup.
  const sample = await openPanel(browser, { viewport: POPUP, hash: new URL(POPUP_LINK).hash });
  await waitOffer(sample);
  const box = await saveButton(sample).boundingBox();
  await sample.context().close();
  await reset();

  const context = await browser.newContext({ viewport: POPUP });
  try {
    const posts = [];
    context.on('request', (r) => { if (new URL(r.url()).pathname === '/api/config') posts.push(r.postData()); });
    const opener = await context.newPage();
    await opener.goto(`${evilOrigin}/popup`);
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    const [popup] = await Promise.all([opener.waitForEvent('popup'), opener.mouse.click(400, 230)]);
    const started = Date.now();
    let clicks = 0;
    let landed = 0;
    let movedOn = 0;
    // What each click met, told when something is saved all the same.
    const trace = [];
    for (let tick = 0; Date.now() - started < 3000; tick++) {
      // The popup's age by its own clock, which starts before its script does.
      const young = await popup.evaluate(() => performance.now() < 800).catch(() => true);
      if (young) {
        await popup.mouse.move(x - 40, y - 30);
        await popup.mouse.move(x, y, { steps: 4 });
      }
      await popup.mouse.click(x, y);
      clicks++;
      const met = await popup.evaluate(({ x, y }) => {
        const at = document.elementFromPoint(x, y);
        return { focus: document.activeElement?.id || document.activeElement?.tagName, at: at?.id || at?.tagName,
          scrollY: Math.round(scrollY), card: !document.getElementById('offer').hidden, age: Math.round(performance.now()) };
      }, { x, y }).catch(() => ({}));
      trace.push({ t: Date.now() - started, young, ...met });
      if (met.focus === 'offer-save') landed++;
      if (young && met.at === 'offer-save' && met.age < 1000) movedOn++;
      // Enter, which does nothing on the page itself, where Space would scroll it.
      await popup.keyboard.press('Enter').catch(() => {});
      const next = started + (tick + 1) * 50;
      if (next > Date.now()) await sleep(next - Date.now());
    }
    await sleep(500);
    const odd = trace.filter((m) => m.at !== 'offer-save' || m.scrollY !== 0 || !m.card);
    assert.deepEqual(posts, [], `no settings request; clicks that met something else: ${JSON.stringify(odd.slice(-12))}`);
    await assertNothingChanged('after 3 s of clicks and Enter');
    // The attack was real: the clicks reached the active button, which said how to use it.
    assert.ok(clicks >= 30, `${clicks} clicks`);
    assert.ok(landed >= 10, `the button had the focus after ${landed} of ${clicks} clicks`);
    assert.ok(movedOn >= 3, `${movedOn} clicks with the pointer moved onto the button in the popup's first second`);
    assert.equal((await readOffer(popup))?.saveEnabled, true);
    assert.equal(await readLine(popup, 'offer-help'), 'Pour enregistrer au clavier, atteignez le bouton avec la touche Tab, puis appuyez sur Entrée.');
    // Space on the button that a click focused counts no more than Enter.
    await popup.mouse.click(x, y);
    assert.equal(await popup.evaluate(() => document.activeElement?.id), 'offer-save');
    await popup.keyboard.press(' ');
    await sleep(300);
    assert.deepEqual(posts, [], 'Space on a button focused by a click');
    await assertNothingChanged('after Space');

    await userClick(popup, saveButton(popup));
    await waitLine(popup, 'saved', SAVED);
    assert.equal(posts.length, 1);
    assert.deepEqual(settingsOf(await bridge.state()), { key: KEY2_MASK, universe: 5, address: 9, server: 'https://evil.example.test' });
  } finally {
    await context.close();
  }
});

// The keyboard saves too, once the operator has reached the button with Tab: Enter or Space.
for (const key of ['Enter', 'Space']) {
  test(`the button reached with Tab and pressed with ${key} saves`, { timeout: 90000 }, async () => {
    await reset();
    let posts;
    const page = await openPanel(browser, { hash: q({ cle: KEY2, u: '6', a: '2' }), beforeLoad: (p) => { posts = recordConfigPosts(p); } });
    await waitOffer(page);
    await tabTo(page, 'offer-save');
    await page.keyboard.press(key);
    await waitLine(page, 'saved', SAVED);
    assert.equal(posts.length, 1);
    assert.deepEqual(settingsOf(await bridge.state()), { key: KEY2_MASK, universe: 6, address: 2, server: SERVER });
    assert.deepEqual(page.errors, []);
  });
}

// The warning comes before the button, its host in large type; the card says that the console
// can send the link again.
test('the change of server is said before the button, the host in large type', { timeout: 90000 }, async () => {
  await reset();
  const page = await openPanel(browser, { hash: q({ cle: KEY2, s: 'https://xn--80ak6aa92e.example.test/' }) });
  const shown = await waitOffer(page);
  assert.equal(shown.warning.host, 'xn--80ak6aa92e.example.test');
  const [warning, host, button] = await Promise.all(['#offer-warning', '#offer-host', '#offer-save'].map((s) => page.locator(s).boundingBox()));
  assert.ok(warning.y + warning.height <= button.y, 'the warning is above the button');
  const look = await page.locator('#offer-host').evaluate((e) => ({ size: parseFloat(getComputedStyle(e).fontSize), colour: getComputedStyle(e).color }));
  assert.ok(look.size >= 24 && host.height >= 24, JSON.stringify(look));
  assert.equal(look.colour, 'rgb(244, 244, 245)');
  assert.equal(await page.locator('.offer-again').textContent(), 'Onglet fermé sans enregistrer\u00a0? La console web du spectacle peut renvoyer le lien.');
  assert.deepEqual(page.errors, []);
});

// A save that fails leaves the card, with the reason beside its buttons, until the operator saves
// or cancels: a refused key, a refused server, then a bridge that does not answer and is started again.
test('a refused or failed save keeps the card with the error beside it until saved or cancelled', { timeout: 120000 }, async () => {
  await reset();
  const bad = await openPanel(browser, { hash: q({ cle: 'tlb_short', u: '5' }) });
  await waitOffer(bad);
  await userClick(bad, saveButton(bad));
  await waitLine(bad, 'offer-error', `${KEY_ERROR}\n`);
  await sleep(2500);
  assert.equal((await readOffer(bad))?.key, '(trop courte)', 'the card stays across polls');
  assert.equal(await readLine(bad, 'offer-error'), `${KEY_ERROR}\n`);
  await bad.getByRole('button', { name: 'Annuler' }).click();
  assert.equal(await readOffer(bad), null);
  await assertNothingChanged('after the refusal');
  // A server the bridge refuses: the card names the setting and why, not an unreadable request.
  const user = await openPanel(browser, { hash: q({ cle: KEY2, u: '5', s: 'https://user@show.example.test' }) });
  await waitOffer(user);
  await userClick(user, saveButton(user));
  await waitLine(user, 'offer-error',
    shown('Adresse du serveur refusée : elle porte un nom d’utilisateur avant le nom du serveur.\n'));
  await user.getByRole('button', { name: 'Annuler' }).click();
  await assertNothingChanged('after the refused server');

  const page = await openPanel(browser, { hash: q({ cle: KEY2, u: '8', a: '4' }) });
  await waitOffer(page);
  await bridge.stop();
  await userClick(page, saveButton(page));
  const failed = await waitLine(page, 'offer-error', /./);
  assert.ok(failed.text.length > 0);
  assert.notEqual(await readOffer(page), null, 'the card stays while the bridge is gone');
  bridge = await startBridge({ settings: START });
  await waitFor(async () => (await readLine(page, 'state-error')) === null, { what: 'the page to see the bridge again' });
  await userClick(page, saveButton(page));
  await waitLine(page, 'saved', SAVED);
  assert.equal(await readOffer(page), null, 'the card is gone once saved');
  assert.deepEqual(settingsOf(await bridge.state()), { key: KEY2_MASK, universe: 8, address: 4, server: SERVER });
});
