// « Tester les téléphones » in a real browser with the real bridge and a real show server: the
// confirmation and what a cancel leaves, the sequence as the show server receives it and its
// outcome in the journal; refused when a desk (npm sacn) starts driving before the confirmation;
// the desk winning at once during the test.
import { isolate, panelJSON, slow, startBridge, waitFor } from '../blackbox/lib/bridge.mjs';
import test, { after, afterEach, before } from 'node:test';
import assert from 'node:assert/strict';
import { KEY, closePages, launchBrowser, openPanel, readLine, waitLine } from './lib/panel.mjs';
import { sacnDesk } from '../blackbox/dmx/senders.mjs';
import { startShow } from '../blackbox/uplink/show.mjs';

isolate(import.meta.url);

let browser;
before(async () => { browser = await launchBrowser(); });
afterEach(closePages);
after(() => browser?.close());

const SEQUENCE = [[255, 255, 255, 255, 0, 0, 0, 0], [255, 255, 0, 0, 0, 0, 0, 0], [255, 0, 255, 0, 0, 0, 0, 0], [255, 0, 0, 255, 0, 0, 0, 0]];
const ASK = 'Tester les téléphones\u00a0?\n\nLes téléphones connectés au spectacle vont afficher tout de suite la séquence de test '
  + '(«\u00a0grad. plein en blanc, rouge, vert, bleu\u00a0», 1\u00a0s chacun), puis de nouveau l’état en cours.';
const DESK_DRIVES = 'Une console lumière pilote les canaux\u00a0: le test n’est pas lancé, la console garde la main.';
const LOOK = [100, 0, 80, 200, 0, 0, 0, 0];
const chOf = (r) => JSON.parse(r.body).ch;
const buttonShown = (page) => page.locator('#phone-test').isVisible();

async function setup(t) {
  const show = await startShow();
  t.after(() => show.close());
  const bridge = await startBridge({ settings: { key: KEY, universe: 1, address: 1, server: show.url('localhost') } });
  t.after(() => bridge.stop());
  const page = await openPanel(browser);
  let desk;
  t.after(() => desk?.stop());
  const startDesk = () => { desk = sacnDesk({ universe: 1, values: LOOK, name: 'desk', cid: '77'.repeat(16) }); return desk; };
  return { show, bridge, page, startDesk };
}

// Answers the next confirmation; returns its text.
const nextDialog = (page, answer) => new Promise((resolve) => page.once('dialog', async (d) => {
  const text = d.message();
  await (answer ? d.accept() : d.dismiss());
  resolve(text);
}));

test('without a desk: the confirmation, a cancel that sends nothing, then the sequence as the show receives it and the journal', { timeout: 90000 }, async (t) => {
  const { show, page } = await setup(t);
  await waitFor(() => buttonShown(page), { what: 'the test offered' });
  let asked = nextDialog(page, false);
  await page.locator('#phone-test').click();
  assert.equal(await asked, ASK);
  await page.waitForTimeout(1500);
  assert.equal(show.requests.length, 0, 'a cancel sends nothing');

  asked = nextDialog(page, true);
  await page.locator('#phone-test').click();
  await asked;
  await waitLine(page, 'phone-test-note', 'Test lancé\u00a0: son résultat s’inscrit dans le journal.');
  const ended = await waitFor(async () => (await panelJSON('/api/events')).events.find((e) => e.kind === 'phoneTest'),
    { timeout: 15000 * slow, what: 'the test told' });
  assert.deepEqual([ended.outcome, ended.answers], ['done', [200, 200, 200, 200]]);
  // Each step once a second, in order; no frame was ever in force, so nothing follows.
  const posted = show.requests.map(chOf);
  assert.deepEqual(posted.filter((ch, i) => i === 0 || ch.join() !== posted[i - 1].join()), SEQUENCE, JSON.stringify(posted));
  await page.waitForTimeout(2000);
  assert.equal(show.requests.length, posted.length, 'nothing after the test without a frame in force');
  await page.locator('#journal-summary').click();
  await waitFor(async () => (await page.locator('#journal-list li').allTextContents()).some((l) =>
    l.includes('Le test des téléphones («\u00a0grad. plein en blanc, rouge, vert, bleu\u00a0») est terminé\u00a0; réponses du serveur du spectacle\u00a0: 200, 200, 200, 200.')),
  { what: 'the journal line' });
  assert.deepEqual(page.errors, []);
});

test('a desk that starts driving before the confirmation: the bridge refuses; while it drives the test is not offered', { timeout: 90000 }, async (t) => {
  const { show, bridge, page, startDesk } = await setup(t);
  await waitFor(() => buttonShown(page), { what: 'the test offered' });
  const asked = new Promise((resolve) => page.once('dialog', async (d) => {
    startDesk();
    await waitFor(async () => (await bridge.state()).channels.join() === LOOK.join(), { what: 'the desk driving' });
    await d.accept();
    resolve();
  }));
  await page.locator('#phone-test').click();
  await asked;
  await waitLine(page, 'phone-test-note', DESK_DRIVES);
  await waitFor(async () => !(await buttonShown(page)), { what: 'the test no longer offered' });
  assert.ok(show.requests.every((r) => !SEQUENCE.some((s) => s.join() === chOf(r).join())), 'no step posted');
  assert.equal((await panelJSON('/api/events')).events.some((e) => e.kind === 'phoneTest'), false);
  assert.deepEqual(page.errors, []);
});

test('a desk during the test wins at once: its frame is the next post, the test told as interrupted', { timeout: 90000 }, async (t) => {
  const { show, page, startDesk } = await setup(t);
  await waitFor(() => buttonShown(page), { what: 'the test offered' });
  const asked = nextDialog(page, true);
  await page.locator('#phone-test').click();
  await asked;
  await waitFor(() => show.requests.some((r) => chOf(r).join() === SEQUENCE[0].join()), { what: 'the first step' });
  startDesk();
  const taken = await waitFor(() => show.requests.findIndex((r) => chOf(r).join() === LOOK.join()) + 1, { what: 'the desk posted' });
  await page.waitForTimeout(2500);
  assert.ok(show.requests.slice(taken).every((r) => chOf(r).join() === LOOK.join()), 'only the desk after it');
  const ended = (await panelJSON('/api/events')).events.find((e) => e.kind === 'phoneTest');
  assert.equal(ended?.outcome, 'deskDrove');
  assert.equal(ended.answers[0], 200);
  assert.ok(ended.answers.includes(-1), `steps left unsent: ${ended.answers}`);
  assert.equal(await readLine(page, 'phone-test-note'), 'Test lancé\u00a0: son résultat s’inscrit dans le journal.');
  assert.deepEqual(page.errors, []);
});
