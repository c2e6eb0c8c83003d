// Helpers of the browser tests: a real chromium driven by playwright-core and readers of what the
// panel page shows. The DMX senders and the show server are the black-box tests' own
// (blackbox/dmx/senders.mjs, blackbox/uplink/show.mjs).
import { spawnSync } from 'node:child_process';
import dgram from 'node:dgram';
import { accessSync, constants, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import http from 'node:http';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { waitFor } from '../../blackbox/lib/bridge.mjs';

// Keys of the bridge's own form, and what the panel shows of them (first 6 bytes, "…", last 4).
export const KEY = 'tlb_Pont-test_0123456789';
export const KEY_MASK = 'tlb_Po…6789';
export const KEY2 = 'tlb_Second_key-ABCDEFGH';
export const KEY2_MASK = 'tlb_Se…EFGH';

export const NAMES = ['Grad.', 'Rouge', 'Vert', 'Bleu', 'Effet', 'Vitesse', 'Mémoire', 'Tempo'];
export const NO_ANSWER = 'Le pont ne répond plus. Relancez l’application.';
export const KEY_ERROR = 'Cette clé ne ressemble pas à une clé de pont (elle commence par tlb_).';
export const SAVED = 'Réglages enregistrés.';

// A sentence of the bridge (its errors and refusals, kept byte for byte in its documents) as the page
// shows it: a no-break space before « : » and « ? ».
export const shown = (text) => text.replaceAll(' :', '\u00a0:').replaceAll(' ?', '\u00a0?');

// Computed background colours of a status dot, by class.
export const DOT = {
  ok: 'rgb(34, 197, 94)',
  warn: 'rgb(245, 158, 11)',
  bad: 'rgb(239, 68, 68)',
  none: 'rgb(82, 82, 91)',
};

// ---- The browser ------------------------------------------------------------------------------

// The chromium on PATH (or the one PONT_CHROMIUM names): the users' own kind of browser, not one
// that a test tool downloads.
export function findChromium() {
  if (process.env.PONT_CHROMIUM) return process.env.PONT_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
      const file = path.join(dir || '.', name);
      try {
        accessSync(file, constants.X_OK);
        return file;
      } catch { /* not here */ }
    }
  }
  throw new Error('no chromium on PATH (set PONT_CHROMIUM)');
}

// Playwright starts it with a fresh profile of its own (and adds --no-sandbox itself); the other
// flags keep it from reaching for any network beyond what a page asks for.
export function launchBrowser() {
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

export const LAPTOP = { width: 1280, height: 900 };
export const PHONE = { width: 375, height: 812 };

// A new context and page on the panel. page.errors collects script errors and the refusals of the
// page's Content-Security-Policy, which every test expects to stay empty.
const contexts = new Set();
export async function openPanel(browser, { viewport = LAPTOP, hash = '', beforeLoad } = {}) {
  const context = await browser.newContext({ viewport, locale: 'fr-FR' });
  contexts.add(context);
  context.on('close', () => contexts.delete(context));
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  page.on('console', (m) => {
    // Failed requests are logged too; only refusals by the page's own policy count here.
    if (/Content Security Policy|Refused to/i.test(m.text())) page.errors.push(m.text());
  });
  if (beforeLoad) await beforeLoad(page);
  page.response = await page.goto('http://127.0.0.1:6460/' + hash);
  return page;
}

// Closes every page that openPanel() opened (for afterEach).
export async function closePages() {
  await Promise.all([...contexts].map((c) => c.close()));
}

// ---- What the page shows ----------------------------------------------------------------------

// One status cell ("key", "in" or "out"): its text, the dot's class and the dot's colour.
export function readCell(page, cell) {
  return page.evaluate((c) => {
    const dot = document.getElementById(c + '-dot');
    const cls = ['ok', 'warn', 'bad'].find((k) => dot.classList.contains(k)) ?? 'none';
    return { text: document.getElementById(c + '-text').textContent, cls, colour: getComputedStyle(dot).backgroundColor };
  }, cell);
}

// Waits until a cell shows the given text (a string or a RegExp) and dot class.
export async function waitCell(page, cell, { text, cls }, timeout = 15000) {
  let last;
  try {
    return await waitFor(async () => {
      last = await readCell(page, cell);
      const textOk = text === undefined || (text instanceof RegExp ? text.test(last.text) : last.text === text);
      return textOk && (cls === undefined || last.cls === cls) && last;
    }, { timeout, interval: 100 });
  } catch {
    throw new Error(`cell ${cell}: wanted ${text} / ${cls}, shows ${JSON.stringify(last)}`);
  }
}

// A line of the page ("state-error", "form-error", "saved"): null while hidden, else its text.
export function readLine(page, id) {
  return page.evaluate((i) => {
    const el = document.getElementById(i);
    return el.hidden || el.getClientRects().length === 0 ? null : el.textContent;
  }, id);
}

export async function waitLine(page, id, want, timeout = 15000) {
  let last;
  try {
    return await waitFor(async () => {
      last = await readLine(page, id);
      return (want instanceof RegExp ? last !== null && want.test(last) : last === want) && { text: last };
    }, { timeout, interval: 100 });
  } catch {
    throw new Error(`line ${id}: wanted ${want}, shows ${JSON.stringify(last)}`);
  }
}

// The channel strip: label, value, bar width (inline style and share of the tile's track), opacity.
export function readChannels(page) {
  return page.evaluate(() => [...document.querySelectorAll('#channels > *')].map((tile) => {
    const bar = tile.querySelector('.bar');
    return {
      name: tile.querySelector('.tile-name').textContent,
      value: tile.querySelector('.tile-value').textContent,
      bold: Number(getComputedStyle(tile.querySelector('.tile-value')).fontWeight) >= 700,
      width: bar.style.width,
      share: Math.round(100 * bar.getBoundingClientRect().width / bar.parentElement.getBoundingClientRect().width),
      height: bar.getBoundingClientRect().height,
      opacity: getComputedStyle(bar).opacity,
      colour: getComputedStyle(bar).backgroundColor,
    };
  }));
}

export function fields(page) {
  return page.evaluate(() => ({
    key: document.getElementById('key').value,
    universe: document.getElementById('universe').value,
    address: document.getElementById('address').value,
    server: document.getElementById('server').value,
  }));
}

// Records every request the page sends to /api/config (method, headers, body).
export function recordConfigPosts(page) {
  const posts = [];
  page.on('request', (r) => {
    if (new URL(r.url()).pathname === '/api/config') posts.push({ method: r.method(), headers: r.headers(), body: r.postData() });
  });
  return posts;
}

// The reception advice ("advice": its sentence and its fix button, or null while hidden), the
// nothing-received hint ("quiet": its text or null) and the rows of the sources table.
export function readReception(page) {
  return page.evaluate(() => {
    const shown = (el) => !el.hidden && el.getClientRects().length > 0;
    const advice = document.getElementById('advice');
    const fix = document.getElementById('fix-universe');
    const quiet = document.getElementById('quiet');
    const merged = document.getElementById('merged');
    return {
      merged: shown(merged) ? merged.textContent : null,
      advice: shown(advice) ? { text: document.getElementById('advice-text').textContent, fix: shown(fix) ? fix.textContent : null } : null,
      quiet: shown(quiet) ? quiet.textContent.replace(/\s+/g, ' ').trim() : null,
      counts: document.getElementById('counts').textContent,
      rows: [...document.querySelectorAll('#sources-rows tr')].map((tr) => Object.fromEntries(
        [...tr.children].map((td) => [td.dataset.label, td.textContent]))),
    };
  });
}

export async function waitReception(page, pred, what, timeout = 20000) {
  let last;
  try {
    return await waitFor(async () => { last = await readReception(page); return pred(last) && last; }, { timeout, interval: 100 });
  } catch {
    throw new Error(`reception: wanted ${what}, shows ${JSON.stringify(last)}`);
  }
}

// ---- Accessibility ----------------------------------------------------------------------------

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// What axe-core finds wrong with the page as it is shown now (WCAG 2.1 A and AA and axe's best
// practices): [] when nothing. It is added as an inline script, which the page's own policy admits.
export async function accessibilityViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ content: axeSource });
  const violations = await page.evaluate(async () => (await window.axe.run(document, {
    runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] },
  })).violations);
  return violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.map((n) => n.target.join(' ')) }));
}

// Another site than the panel's (127.0.0.2, another origin), serving `pages` (path -> HTML) for
// the cross-site cases. Returns { origin, close() }.
export async function foreignSite(pages) {
  const server = http.createServer((req, res) => {
    res.writeHead(pages[req.url] ? 200 : 404, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(pages[req.url] ?? '');
  });
  await new Promise((r) => server.listen(0, '127.0.0.2', r));
  return {
    origin: `http://127.0.0.2:${server.address().port}`,
    close: () => new Promise((r) => { server.closeAllConnections(); server.close(r); }),
  };
}

// ---- Real peers -------------------------------------------------------------------------------

// Holds a UDP port on every address, as another program would, until release() is called.
export async function holdUdp(port) {
  const sock = dgram.createSocket({ type: 'udp4', reuseAddr: false });
  await new Promise((resolve, reject) => {
    sock.once('error', reject);
    sock.bind(port, '0.0.0.0', resolve);
  });
  return { release: () => new Promise((r) => sock.close(r)) };
}

// Gives this test file's network namespace two IPv4 addresses besides loopback (a veth pair that
// leads nowhere but into the same namespace), so that the panel has addresses to show.
export function addLocalAddresses() {
  if (process.env.PONT_ISOLATED !== '1') throw new Error('addLocalAddresses() outside the test namespace');
  const steps = [
    ['link', 'add', 'pontA', 'type', 'veth', 'peer', 'name', 'pontB'],
    ['addr', 'add', '192.168.1.42/24', 'dev', 'pontA'],
    ['addr', 'add', '10.0.0.42/24', 'dev', 'pontB'],
    ['link', 'set', 'pontA', 'up'],
    ['link', 'set', 'pontB', 'up'],
  ];
  for (const args of steps) {
    const r = spawnSync('ip', args, { encoding: 'utf8' });
    if (r.status !== 0) throw new Error(`ip ${args.join(' ')}: ${r.stderr || r.error}`);
  }
}

// ---- The operator's own hand ------------------------------------------------------------------

// Clicks as a person does: the pointer comes from beside the element and moves onto it, then
// presses (the hand-over button counts no click from a pointer that has not moved onto it).
export async function userClick(page, locator) {
  await locator.click({ trial: true });  // waits until it can be clicked, without clicking
  const box = await locator.boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(Math.max(1, box.x - 40), Math.max(1, box.y - 30));
  await page.mouse.move(x, y, { steps: 6 });
  await page.mouse.down();
  await page.mouse.up();
}

// Presses Tab until the element with this id has the focus (at most `limit` times).
export async function tabTo(page, id, limit = 30) {
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press('Tab');
    if (await page.evaluate((x) => document.activeElement?.id === x, id)) return;
  }
  throw new Error(`Tab never reached #${id}`);
}
