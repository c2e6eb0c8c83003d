// The page as served and as laid out in a real browser: the document the bridge sends, its texts,
// colours and sizes, the form's labels and keyboard use, the layout on a laptop and on a phone;
// and the screenshots in docs/, taken while the bridge receives Art-Net and the show accepts.
import { builtPage, isolate, root, startBridge, target, waitFor } from '../blackbox/lib/bridge.mjs';
import test, { after, afterEach, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import {
  KEY, KEY_MASK, LAPTOP, PHONE, accessibilityViolations, addLocalAddresses, closePages, launchBrowser, openPanel, readChannels, waitCell,
} from './lib/panel.mjs';
import { dmxnetSender } from '../blackbox/dmx/senders.mjs';
import { startShow } from '../blackbox/uplink/show.mjs';

isolate(import.meta.url);

const PAGE = readFileSync(builtPage);
const CSP = "default-src 'self'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:";
const TITLE = 'Tavrin’s Dizur · Veve VID';
const VALUES = [255, 180, 40, 220, 0, 128, 16, 96];

let browser, bridge, show, sender;
before(async () => {
  addLocalAddresses();
  browser = await launchBrowser();
  show = await startShow();
  sender = dmxnetSender({ universe: 0, values: VALUES });
  bridge = await startBridge({ settings: { key: KEY, universe: 0, address: 1, server: show.url('localhost') } });
});
afterEach(closePages);
after(async () => {
  await bridge?.stop();
  await sender?.stop();
  await show?.close();
  await browser?.close();
});

// Waits until the page shows the live state: key, Art-Net, frames accepted, all eight channels.
async function live(page) {
  await waitCell(page, 'key', { text: `Clé ${KEY_MASK}`, cls: 'ok' });
  await waitCell(page, 'in', { text: 'Art-Net · à l’instant', cls: 'ok' });
  await waitCell(page, 'out', { text: 'Envoyé à l’instant', cls: 'ok' });
  await waitFor(async () => (await readChannels(page)).map((c) => c.value).join() === VALUES.join(), { what: 'the channels' });
}

const box = (page, sel) => page.locator(sel).evaluateAll((els) => els.map((e) => {
  const r = e.getBoundingClientRect();
  return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), h: Math.round(r.height) };
}));
const style = (page, sel, props) => page.locator(sel).first().evaluate((e, ps) => {
  const cs = getComputedStyle(e);
  return Object.fromEntries(ps.map((p) => [p, cs.getPropertyValue(p)]));
}, props);

test('"/" serves the page byte for byte with its type and policy; the policy refuses nothing the page does', { timeout: 90000 }, async () => {
  const page = await openPanel(browser);
  const res = page.response;
  assert.equal(res.status(), 200);
  assert.equal(res.headers()['content-type'], 'text/html; charset=utf-8');
  assert.equal(res.headers()['content-security-policy'], CSP);
  assert.ok(Buffer.from(await res.body()).equals(PAGE), 'the served bytes are the joined page');
  await live(page);
  const outside = [];
  page.on('request', (r) => { if (!r.url().startsWith('http://127.0.0.1:6460/')) outside.push(r.url()); });
  await page.reload();
  await live(page);
  assert.deepEqual(outside, [], 'the page asks nothing of any other origin');
  assert.deepEqual(page.errors, []);
});

test('texts, colours and sizes', { timeout: 90000 }, async () => {
  const page = await openPanel(browser);
  await live(page);
  assert.equal(await page.title(), TITLE);
  assert.equal(await page.locator('html').getAttribute('lang'), 'fr');
  assert.equal(await page.locator('meta[name=viewport]').count(), 1);
  assert.equal(await page.evaluate(() => document.characterSet), 'UTF-8');
  assert.equal(await page.getByRole('heading', { level: 1 }).textContent(), TITLE);
  await page.getByText('Votre console lumière pilote les téléphones du public', { exact: true }).waitFor();
  assert.deepEqual(await page.getByRole('heading', { level: 2 }).allTextContents(), ['État', 'Réglages', 'Brancher la console lumière']);
  assert.deepEqual(await page.locator('.cell-label').allTextContents(), ['Spectacle', 'Console lumière', 'Envoi au spectacle']);
  const hint = await page.locator('.hint').textContent();
  // The console's button opens the panel with the link; the link still needs the one click here.
  for (const part of ['«\u00a0Envoyer la clé au pont\u00a0»', 'Outils → Console lumière', '«\u00a0Enregistrer ces réglages\u00a0»', 'collez la clé ici']) {
    assert.ok(hint.includes(part), part);
  }
  assert.ok(!hint.includes('remplit tout'), hint);
  const steps = await page.locator('ol.steps li').allTextContents();
  assert.equal(steps.length, 4);
  for (const [i, part] of [[0, 'même réseau'], [1, 'Art-Net'], [1, 'sACN'], [2, '8\u00a0canaux'],
    [2, 'gradateur, rouge, vert, bleu, effet, vitesse, mémoire (numéro de la mémoire × 4\u00a0: 0, 4, 8…), tempo'],
    // The firewall's entry as Windows names it (the bridge's FileDescription), and its button.
    [3, '«\u00a0Tavrin\'s Dizur · Veve VID\u00a0»'], [3, '«\u00a0Autoriser l’accès\u00a0»']]) {
    assert.ok(steps[i].includes(part), `step ${i + 1}: ${part}`);
  }
  // The addresses of this computer, as the bridge reports them, inside the second step.
  const { ips } = await bridge.state();
  assert.deepEqual([...ips].sort(), ['10.0.0.42', '192.168.1.42']);
  assert.equal(await page.locator('ol li:nth-child(2) code').textContent(), ips.join(' · '));
  assert.match(await page.locator('.note').textContent(), /fermer.*le pont continue.*Relancer l’application/s);

  assert.deepEqual(await style(page, 'body', ['background-color', 'color', 'font-size', 'line-height', 'color-scheme']),
    { 'background-color': 'rgb(7, 7, 11)', color: 'rgb(244, 244, 245)', 'font-size': '15px', 'line-height': '22.5px', 'color-scheme': 'dark' });
  assert.deepEqual(await style(page, '.card', ['background-color', 'border-top-width', 'border-top-color', 'border-top-left-radius']),
    { 'background-color': 'rgb(16, 16, 22)', 'border-top-width': '1px', 'border-top-color': 'rgb(37, 37, 46)', 'border-top-left-radius': '18px' });
  assert.equal((await style(page, '.hint', ['color'])).color, 'rgb(161, 161, 170)');
  const cards = await box(page, '.card');
  assert.ok(cards.every((c) => c.w === 760 && c.x === (LAPTOP.width - 760) / 2), `one centred column 760 px wide: ${JSON.stringify(cards)}`);
  const mark = await page.locator('.mark').evaluate((e) => ({ w: e.offsetWidth, h: e.offsetHeight, bg: getComputedStyle(e).backgroundImage, glow: getComputedStyle(e).boxShadow }));
  assert.deepEqual([mark.w, mark.h], [34, 34]);
  assert.match(mark.bg, /^conic-gradient\(rgb\(236, 72, 153\), rgb\(124, 58, 237\), rgb\(6, 182, 212\), rgb\(250, 204, 21\), rgb\(236, 72, 153\)\)$/);
  assert.match(mark.glow, /rgba\(236, 72, 153/);
  assert.match((await style(page, '.dot.ok', ['box-shadow']))['box-shadow'], /rgb\(34, 197, 94\)/);

  // Every field and button at least 44 px high; buttons are pills; "Enregistrer" white on dark.
  await page.getByText('Avancé').click();
  for (const b of await box(page, 'input:visible, button:visible, summary:visible')) assert.ok(b.h >= 44, `control ${JSON.stringify(b)} at least 44 px high`);
  for (const b of await page.locator('button').evaluateAll((els) => els.map((e) => [e.offsetHeight, parseFloat(getComputedStyle(e).borderTopLeftRadius)]))) {
    assert.ok(b[1] >= b[0] / 2, 'pill-shaped button');
  }
  assert.deepEqual(await style(page, '#save', ['background-color', 'color']), { 'background-color': 'rgb(255, 255, 255)', color: 'rgb(7, 7, 11)' });
  assert.equal((await style(page, '#quit', ['color']))['color'], 'rgb(244, 244, 245)');
});

test('a good French form: labels, field kinds, keyboard, visible focus', { timeout: 90000 }, async () => {
  const page = await openPanel(browser);
  await live(page);
  const key = page.getByLabel('Clé du pont');
  assert.deepEqual(await key.evaluate((e) => [e.type, e.placeholder, e.autocomplete, e.spellcheck]), ['text', 'tlb_…', 'off', false]);
  assert.deepEqual(await page.getByLabel('Univers DMX').evaluate((e) => [e.type, e.min, e.max]), ['number', '0', '63999']);
  assert.deepEqual(await page.getByLabel('Adresse de départ').evaluate((e) => [e.type, e.min, e.max]), ['number', '1', '505']);
  assert.deepEqual(await page.getByLabel('Réseau de la console').evaluate((e) => [e.type, e.value, e.options[0].text]),
    ['select-one', '', 'Tous les réseaux']);
  const server = page.getByLabel('Adresse du serveur');
  assert.deepEqual(await server.evaluate((e) => [e.type, e.inputMode]), ['text', 'url']);
  assert.equal(await page.locator('#settings').evaluate((f) => f.noValidate), false, 'the browser checks the numbers');

  // "Avancé" is closed at load; the server field shows once it is opened from the keyboard.
  assert.equal(await server.isVisible(), false);
  assert.equal(await page.locator('#advanced summary').textContent(), 'Avancé');

  // Tab order, each stop with a visible focus ring.
  await page.locator('body').click({ position: { x: 2, y: 2 } });
  const order = [];
  for (let i = 0; i < 9; i++) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => {
      const e = document.activeElement;
      const cs = getComputedStyle(e);
      return { id: e.id || e.tagName.toLowerCase(), ring: cs.outlineStyle !== 'none' && parseFloat(cs.outlineWidth) >= 2 };
    }));
  }
  assert.deepEqual(order.map((o) => o.id), ['quit', 'sources-summary', 'journal-summary', 'key', 'universe', 'address', 'network', 'summary', 'save']);
  assert.ok(order.every((o) => o.ring), `focus visible at every stop: ${JSON.stringify(order)}`);
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('#advanced').evaluate((d) => d.open), true);
  assert.equal(await server.isVisible(), true);
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'server');

  // The status texts carry the state in words; the dots are decoration only.
  assert.deepEqual(await page.locator('.dot').evaluateAll((els) => els.map((e) => e.getAttribute('aria-hidden'))), ['true', 'true', 'true']);
  assert.equal(await page.locator('#state-error').getAttribute('role'), 'status');
  assert.equal(await page.locator('#saved').getAttribute('role'), 'status');
  assert.equal(await page.locator('#form-error').getAttribute('role'), 'alert');
});

for (const [name, viewport] of [['laptop', LAPTOP], ['phone', PHONE]]) {
  test(`layout on a ${name} (${viewport.width} px)${target === 'native' ? ', screenshot in docs/' : ''}`, { timeout: 90000 }, async () => {
    const page = await openPanel(browser, { viewport });
    await live(page);
    const cells = await box(page, '.cell');
    const tiles = await box(page, '#channels > *');
    const rows = (bs) => [...new Set(bs.map((b) => b.y))].length;
    const columns = (bs) => [...new Set(bs.map((b) => b.x))].length;
    if (viewport.width >= 600) {
      assert.deepEqual([rows(cells), columns(cells)], [1, 3], 'three cells side by side');
      assert.deepEqual([rows(tiles), columns(tiles)], [1, 8], 'eight tiles in a row');
    } else {
      assert.deepEqual([rows(cells), columns(cells)], [3, 1], 'the cells stack');
      assert.deepEqual([rows(tiles), columns(tiles)], [2, 4], 'two rows of four tiles');
      assert.deepEqual(tiles.slice(0, 4).map((t) => t.x), tiles.slice(4).map((t) => t.x));
    }
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), 'no sideways scrolling');
    if (target === 'native') {
      mkdirSync(path.join(root, 'docs'), { recursive: true });
      await page.screenshot({ path: path.join(root, 'docs', `panel-${name}.png`), fullPage: true, animations: 'disabled' });
    }
    // An accessibility checker finds nothing, with the reception details closed and open.
    assert.deepEqual(await accessibilityViolations(page), []);
    await page.locator('#sources summary').click();
    await page.locator('#sources-table').waitFor();
    assert.deepEqual(await accessibilityViolations(page), []);
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), 'no sideways scrolling with the details open');
  });
}
