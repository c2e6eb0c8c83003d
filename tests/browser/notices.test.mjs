// Notices the operator can put away, and the journal copied for a report, in a real browser with
// the real bridge: the takeover line between two real sACN desks (npm sacn) dismissed and back with
// the next takeover; « Copier le journal » putting the dated lines on the clipboard (the context
// granted the clipboard permissions, read back through the page).
import { isolate, panelJSON, slow, startBridge, waitFor } from '../blackbox/lib/bridge.mjs';
import test, { after, afterEach, before } from 'node:test';
import assert from 'node:assert/strict';
import { KEY, closePages, launchBrowser, openPanel, readLine, waitLine } from './lib/panel.mjs';
import { sacnDesk } from '../blackbox/dmx/senders.mjs';

isolate(import.meta.url);

let browser;
before(async () => { browser = await launchBrowser(); });
afterEach(closePages);
after(() => browser?.close());

const takeover = (backup, main, why) =>
  new RegExp(`^\\d\\d:\\d\\d — «\u00a0${backup}\u00a0» pilote les canaux à la place de «\u00a0${main}\u00a0», ${why}\\.$`);

test('the takeover line put away stays away, and the next takeover is said again', { timeout: 120000 }, async (t) => {
  const bridge = await startBridge({ settings: { key: KEY, universe: 1, address: 1 } });
  t.after(() => bridge.stop());
  let main = sacnDesk({ universe: 1, values: [255, 1], name: 'Main desk', cid: 'aa'.repeat(16), priority: 150 });
  t.after(() => main.stop());
  await waitFor(async () => (await bridge.state()).channels[0] === 255, { what: 'the main desk driving' });
  const backup = sacnDesk({ universe: 1, values: [128, 2], name: 'Backup desk', cid: 'bb'.repeat(16), priority: 100 });
  t.after(() => backup.stop());
  const page = await openPanel(browser);

  main.stop();
  await waitLine(page, 'takeover', takeover('Backup desk', 'Main desk', 'qui s’est tue'), 20000 * slow);
  await page.getByRole('button', { name: 'Masquer ce message' }).click();
  assert.equal(await readLine(page, 'takeover'), null, 'put away at once');
  // Several polls later it is still away.
  await page.waitForTimeout(3000);
  assert.equal(await readLine(page, 'takeover'), null, 'still away');

  main = sacnDesk({ universe: 1, values: [255, 3], name: 'Main desk', cid: 'aa'.repeat(16), priority: 150 });
  // The main desk back over the backup: a new takeover, said again.
  await waitLine(page, 'takeover', /^\d\d:\d\d — «\u00a0Main desk\u00a0» est revenue et pilote les canaux à la place de «\u00a0Backup desk\u00a0», de priorité plus basse\.$/, 20000 * slow);
  assert.deepEqual(page.errors, []);
});

test('« Copier le journal »: every event of the journal, oldest first, with its date and time', { timeout: 90000 }, async (t) => {
  const bridge = await startBridge({ settings: { key: KEY, universe: 1, address: 1 } });
  t.after(() => bridge.stop());
  const desk = sacnDesk({ universe: 1, values: [255, 1], name: 'Desk', cid: 'cc'.repeat(16) });
  t.after(() => desk.stop());
  await waitFor(async () => (await panelJSON('/api/events')).events.some((e) => e.kind === 'sourceBegan'), { what: 'the desk in the journal' });
  const page = await openPanel(browser);
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: 'http://127.0.0.1:6460' });
  await page.locator('#journal-summary').click();
  await waitFor(async () => (await page.locator('#journal-list li').count()) >= 2, { what: 'the journal shown' });
  const { events } = await panelJSON('/api/events');

  await page.getByRole('button', { name: 'Copier le journal' }).click();
  await waitLine(page, 'journal-copied', 'Journal copié.');
  const text = await page.evaluate(() => navigator.clipboard.readText());
  const [head, ...lines] = text.trimEnd().split('\n');
  assert.match(head, /^Journal du pont Tavrin’s Dizur · Veve VID, copié le \d\d\/\d\d\/\d{4} \d\d:\d\d:\d\d$/);
  const two = (n) => String(n).padStart(2, '0');
  const date = (wall) => {
    const d = new Date(wall);
    return `${two(d.getDate())}/${two(d.getMonth() + 1)}/${d.getFullYear()} ${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
  };
  assert.ok(lines.length >= events.length, text);
  assert.equal(lines[0], `${date(events[0].wall)} Le pont a démarré.`);
  const began = events.find((e) => e.kind === 'sourceBegan');
  assert.ok(lines.includes(`${date(began.wall)} «\u00a0Desk\u00a0» pilote les canaux (univers 1).`), text);
  assert.deepEqual(page.errors, []);
});
