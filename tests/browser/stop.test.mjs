// The "Quitter" button in a real browser: the confirmation dialog, the stopped page, the bridge
// process ending, and what a page that stays open shows once the bridge is gone and back.
import { isolate, startBridge, sleep } from '../blackbox/lib/bridge.mjs';
import test, { after, afterEach, before } from 'node:test';
import assert from 'node:assert/strict';
import {
  KEY, KEY_MASK, NO_ANSWER, closePages, launchBrowser, openPanel, readCell, readLine, waitCell, waitLine,
} from './lib/panel.mjs';

isolate(import.meta.url);

const CONFIRM = 'Arrêter le pont\u00a0? La console lumière ne pilotera plus les téléphones.';
const STOPPED = 'Pont arrêté.\nRelancez l’application Tavrin’s Dizur · Veve VID pour le redémarrer.';

let browser;
before(async () => { browser = await launchBrowser(); });
afterEach(closePages);
after(() => browser?.close());

const shown = (page) => page.locator('body').evaluate((b) => b.innerText.replace(/\n+/g, '\n').trim());
const within = (promise, ms) => Promise.race([promise, sleep(ms).then(() => 'still running')]);

test('Quitter: cancel keeps the bridge; confirm stops it and shows "Pont arrêté."; a page left open says the bridge is gone', { timeout: 120000 }, async () => {
  const bridge = await startBridge({ settings: { key: KEY } });
  try {
    const page = await openPanel(browser);
    const other = await openPanel(browser);
    for (const p of [page, other]) await waitCell(p, 'key', { text: `Clé ${KEY_MASK}`, cls: 'ok' });
    const quitPosts = [];
    page.on('request', (r) => { if (r.url().endsWith('/api/quit')) quitPosts.push({ method: r.method(), body: r.postData(), tl: r.headers()['x-tl'] }); });

    const quit = page.getByRole('button', { name: 'Quitter' });
    assert.equal(await quit.getAttribute('title'), 'Arrêter le pont');

    // Cancel: nothing is sent, the bridge runs on, the page is unchanged.
    const dialogs = [];
    page.once('dialog', (d) => { dialogs.push([d.type(), d.message()]); d.dismiss(); });
    await quit.click();
    await sleep(1000);
    assert.deepEqual(dialogs, [['confirm', CONFIRM]]);
    assert.deepEqual(quitPosts, []);
    assert.ok(bridge.running);
    assert.equal((await bridge.state()).key, KEY_MASK);
    assert.equal((await readCell(page, 'key')).text, `Clé ${KEY_MASK}`);

    // Confirm, this time from the keyboard.
    page.once('dialog', (d) => { dialogs.push([d.type(), d.message()]); d.accept(); });
    await quit.focus();
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'Pont arrêté.' }).waitFor({ timeout: 10000 });
    assert.equal(dialogs.length, 2);
    assert.deepEqual(quitPosts, [{ method: 'POST', body: '{}', tl: '1' }]);
    assert.equal(await shown(page), STOPPED);
    assert.equal(await page.getByText('Relancez l’application').evaluate((e) => getComputedStyle(e).color), 'rgb(161, 161, 170)');
    assert.equal(await within(bridge.exited, 10000), 0, 'the bridge ends with exit code 0');

    // Polls go on behind the stopped page and change nothing on it.
    await sleep(2500);
    assert.equal(await shown(page), STOPPED);

    // The page that stayed open: the failure line, and the cells keep what they showed.
    await waitLine(other, 'state-error', NO_ANSWER);
    assert.equal((await readCell(other, 'key')).text, `Clé ${KEY_MASK}`);

    // A stop request that fails changes nothing on the page.
    other.once('dialog', (d) => d.accept());
    await other.getByRole('button', { name: 'Quitter' }).click();
    await sleep(1500);
    assert.equal(await other.getByRole('heading', { name: 'Pont arrêté.' }).count(), 0);
    assert.equal(await readLine(other, 'state-error'), NO_ANSWER);

    // A bridge answering again: the next good poll hides the line.
    const again = await startBridge({ settings: { key: KEY } });
    try {
      await waitLine(other, 'state-error', null);
    } finally {
      await again.stop();
    }
    assert.deepEqual(page.errors, []);
  } finally {
    await bridge.stop();
  }
});
