// « Réseau de la console » in a real browser: the choices are this computer's networks by name
// and address (two veth pairs here), a choice is saved and shown, a chosen network that goes is said
// to be missing while the bridge waits for it, and « Tous les réseaux » goes back to every one.
import { isolate, startBridge, waitFor } from '../blackbox/lib/bridge.mjs';
import test, { after, afterEach, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { SAVED, accessibilityViolations, closePages, launchBrowser, openPanel, readLine, recordConfigPosts, readReception,
  waitLine, waitReception } from './lib/panel.mjs';
import { udpPeer, vethPeer } from '../blackbox/dmx/ola.mjs';
import { artDmx } from '../blackbox/lib/packets.mjs';

isolate(import.meta.url);

let browser;
before(async () => { browser = await launchBrowser(); });
afterEach(closePages);
after(() => browser?.close());

const options = (page) => page.locator('#network option').evaluateAll((os) => os.map((o) => [o.textContent, o.selected]));

test('the choices, a choice saved, the chosen network gone and back, every network again', { timeout: 150000 }, async (t) => {
  const a = vethPeer({ index: 0 });
  let b = vethPeer({ index: 1 });
  t.after(() => { a.close(); b.close(); });
  const bridge = await startBridge({ settings: { universe: 4 } });
  t.after(() => bridge.stop());
  const page = await openPanel(browser);
  const field = page.getByLabel('Réseau de la console');
  await waitFor(async () => (await options(page)).length === 3, { what: 'the two networks offered' });
  assert.deepEqual(await options(page), [['Tous les réseaux', true], ['pontb0 · 10.200.0.2', false], ['pontb1 · 10.200.1.2', false]]);
  assert.deepEqual(await accessibilityViolations(page), []);

  const posts = recordConfigPosts(page);
  await field.selectOption({ label: 'pontb1 · 10.200.1.2' });
  await page.getByRole('button', { name: 'Enregistrer' }).click();
  await waitLine(page, 'saved', SAVED);
  assert.deepEqual(JSON.parse(posts[0].body).network, { name: 'pontb1', address: '10.200.1.2' });
  assert.deepEqual(JSON.parse(readFileSync(bridge.cfgFile, 'utf8')).network, { name: 'pontb1', address: '10.200.1.2' });
  // Art-Net from the other network is counted apart in the details.
  const desk = await udpPeer(a, 6454);
  t.after(() => desk.close());
  await desk.send(artDmx(4, [9]), a.bridgeIP, 6454, { count: 3 });
  await page.locator('#sources summary').click();
  await waitReception(page, (x) => x.counts.endsWith(' · ignorés, venus d’un autre réseau\u00a0: Art-Net 3\u00a0paquets · sACN 0\u00a0paquet'),
    'the datagrams from the other network counted');
  assert.equal((await readReception(page)).rows.length, 0);

  // The network goes: said missing, the field still showing it; a save of something else keeps it.
  b.close();
  const missing = 'Le réseau de la console «\u00a0pontb1 · 10.200.1.2\u00a0» n’est pas sur cet ordinateur en ce moment : ' +
    'le pont n’écoute aucun autre réseau et attend son retour.';
  await waitLine(page, 'network-missing', missing);
  assert.deepEqual(await options(page), [['Tous les réseaux', false], ['pontb0 · 10.200.0.2', false], ['pontb1 · 10.200.1.2 (absent)', true]]);
  await page.getByLabel('Univers DMX').fill('5');
  await page.getByRole('button', { name: 'Enregistrer' }).click();
  await waitFor(() => posts.length === 2, { what: 'the second save' });
  assert.equal(JSON.parse(posts[1].body).network, undefined, 'an untouched field sends nothing');
  assert.deepEqual(JSON.parse(readFileSync(bridge.cfgFile, 'utf8')).network, { name: 'pontb1', address: '10.200.1.2' });
  assert.deepEqual(await accessibilityViolations(page), []);
  // Back (a new device of that name): the line goes.
  b = vethPeer({ index: 1 });
  await waitLine(page, 'network-missing', null);

  await field.selectOption({ label: 'Tous les réseaux' });
  await page.getByRole('button', { name: 'Enregistrer' }).click();
  await waitFor(() => posts.length === 3, { what: 'the third save' });
  assert.deepEqual(JSON.parse(posts[2].body).network, {});
  await waitFor(async () => JSON.parse(readFileSync(bridge.cfgFile, 'utf8')).network === null, { what: 'every network saved' });
  await waitFor(async () => (await options(page))[0][1], { what: 'Tous les réseaux selected' });
  assert.equal(await readLine(page, 'network-missing'), null);
  assert.deepEqual(page.errors, []);
});

// The one-click universe fix saves the universe alone: a network being chosen in the form is
// neither sent with it nor put back to the one in force, and goes with the form's own save.
test('a network being chosen outlives the universe fix and goes with the form\'s save', { timeout: 120000 }, async (t) => {
  const a = vethPeer({ index: 0 });
  const b = vethPeer({ index: 1 });
  t.after(() => { a.close(); b.close(); });
  const bridge = await startBridge({ settings: { universe: 4 } });
  t.after(() => bridge.stop());
  const page = await openPanel(browser);
  await waitFor(async () => (await options(page)).length === 3, { what: 'the two networks offered' });
  const posts = recordConfigPosts(page);
  await page.getByLabel('Réseau de la console').selectOption({ label: 'pontb0 · 10.200.0.2' });

  // A desk on pontb0 sends universe 3 for 10 s: the advice offers the fix.
  const desk = await udpPeer(a, 6454);
  t.after(() => desk.close());
  const feeding = desk.send(artDmx(3, [77]), a.bridgeIP, 6454, { count: 40, batch: 1, pause: 250 });
  await page.getByRole('button', { name: 'Écouter l’univers 3' }).click({ timeout: 15000 });
  await waitLine(page, 'saved', SAVED);
  assert.equal(posts.length, 1);
  assert.equal(JSON.parse(posts[0].body).universe, 3);
  assert.equal(JSON.parse(posts[0].body).network, undefined, 'the fix names no network');
  assert.equal(JSON.parse(readFileSync(bridge.cfgFile, 'utf8')).network ?? null, null);
  // Polls after the fix leave the choice in the field.
  await waitFor(async () => (await bridge.state()).universe === 3, { what: 'universe 3 in force' });
  await new Promise((r) => setTimeout(r, 2500));
  assert.deepEqual((await options(page)).find((o) => o[1]), ['pontb0 · 10.200.0.2', true]);

  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await waitFor(() => posts.length === 2, { what: 'the form\'s save' });
  assert.deepEqual(JSON.parse(posts[1].body).network, { name: 'pontb0', address: '10.200.0.2' });
  assert.equal(JSON.parse(posts[1].body).universe, 3);
  await waitFor(async () => JSON.parse(readFileSync(bridge.cfgFile, 'utf8')).network?.name === 'pontb0', { what: 'pontb0 saved' });
  await feeding;
  assert.deepEqual(page.errors, []);
});
