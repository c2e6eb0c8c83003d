// « Si la console se tait »: what the show server receives once a real desk (npm sacn) stops, per
// choice — the last frame kept, black after N s, a fade over N s — and the desk coming back, which
// drives again at once; the setting saved through the panel, shown in its documents and told in the
// journal when it acts.
import { isolate, panelGet, panelJSON, slow, startBridge, sleep, waitFor } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { sacnDesk } from '../dmx/senders.mjs';
import { key, startShow } from './show.mjs';

const LOOK = [200, 255, 40, 0, 3, 60, 8, 120];
// A source has gone 2.5 s after its last packet (E1.31's loss time).
const LOSS = 2500;
const chOf = (r) => JSON.parse(r.body).ch;

async function setup(t, silence, silenceSeconds) {
  const show = await startShow();
  t.after(() => show.close());
  const bridge = await startBridge({ settings: { key, universe: 1, address: 1, server: show.url(), silence, silenceSeconds } });
  t.after(() => bridge.stop());
  let desk = sacnDesk({ universe: 1, values: LOOK, name: 'desk', cid: '5a'.repeat(16) });
  t.after(() => desk.stop());
  await waitFor(() => show.requests.some((r) => chOf(r).join() === LOOK.join()), { what: 'the look posted' });
  const stop = () => { desk.stop(); return Date.now(); };
  const back = () => { desk = sacnDesk({ universe: 1, values: LOOK, name: 'desk', cid: '5a'.repeat(16) }); return Date.now(); };
  return { show, stop, back };
}

const dimmed = (d) => [d, ...LOOK.slice(1)];
const cases = [
  // The frame kept: every post after the stop carries the look, for longer than any setting's time.
  { silence: 'hold', seconds: 2, until: (posts) => posts.at(-1).at - posts[0].at > LOSS + 4000, told: false },
  // Black after 2 s of silence: the look, then the dimmer at 0 and nothing in between.
  { silence: 'black', seconds: 2, until: (posts) => chOf(posts.at(-1))[0] === 0, told: true },
  // A fade over 4 s: the dimmer going down post after post, down to 0.
  { silence: 'fade', seconds: 4, until: (posts) => chOf(posts.at(-1))[0] === 0, told: true },
];

for (const c of cases) {
  test(`${c.silence} ${c.seconds} s: the posts after the desk stops, and the desk coming back`, { timeout: 90000 }, async (t) => {
    const { show, stop, back } = await setup(t, c.silence, c.seconds);
    const mark = show.mark();
    const stopped = stop();
    await waitFor(() => {
      const posts = show.since(mark);
      return posts.length > 1 && c.until(posts);
    }, { timeout: (LOSS + c.seconds * 1000 + 8000) * slow, what: `${c.silence} acting` });
    const posts = show.since(mark);
    const dimmers = posts.map((r) => chOf(r)[0]);
    for (const r of posts) assert.deepEqual(chOf(r).slice(1), LOOK.slice(1), 'only the dimmer changes');
    for (let i = 1; i < dimmers.length; i++) assert.ok(dimmers[i] <= dimmers[i - 1], `never up again: ${dimmers}`);
    const lowered = posts.find((r) => chOf(r)[0] < LOOK[0]);
    if (c.silence === 'hold') {
      assert.equal(lowered, undefined, `the look kept: ${dimmers}`);
    } else {
      // Not before the source is gone (black: and N s more).
      const earliest = stopped + LOSS - 500 + (c.silence === 'black' ? c.seconds * 1000 : 0);
      assert.ok(lowered.at >= earliest, `lowered ${lowered.at - stopped} ms after the stop`);
      const between = dimmers.filter((d) => d > 0 && d < LOOK[0]);
      if (c.silence === 'black') assert.deepEqual(between, [], `straight to black: ${dimmers}`);
      else assert.ok(between.length >= 2, `a fade in steps: ${dimmers}`);
    }
    const { events } = await panelJSON('/api/events');
    const told = events.filter((e) => e.kind === 'silenced');
    assert.deepEqual(told.map((e) => [e.silence, e.seconds]), c.told ? [[c.silence, c.seconds]] : [], JSON.stringify(events));
    // The desk lost is told with the setting then in force.
    const lost = await waitFor(async () => (await panelJSON('/api/events')).events.find((e) => e.kind === 'deskSilent'), { what: 'the desk lost' });
    assert.deepEqual([lost.silence, lost.seconds], [c.silence, c.seconds]);
    const src = await panelJSON('/api/sources');
    assert.deepEqual(src.sent, { channels: posts.at(-1) ? chOf(posts.at(-1)) : LOOK, silence: c.told ? c.silence : null, test: false });

    // The desk again, with the same look: it drives at once, the next post carries it.
    const again = show.mark();
    const returned = back();
    const first = await waitFor(() => show.since(again).find((r) => chOf(r).join() === LOOK.join()), { what: 'the look again' });
    assert.ok(first.at - returned < 3000 * slow, `the look again ${first.at - returned} ms after the desk`);
    await sleep(1500);
    for (const r of show.since(again).slice(show.since(again).indexOf(first))) assert.deepEqual(chOf(r), LOOK, 'the desk drives');
    assert.equal((await panelJSON('/api/sources')).sent.silence, null);
  });
}

test('the setting through the panel: saved in pont.json, shown in /api/settings, a change told in the journal; out of range left aside', async (t) => {
  const bridge = await startBridge({ settings: { key } });
  t.after(() => bridge.stop());
  const post = (body) => panelGet('/api/config', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-TL': '1' }, body: JSON.stringify(body) });
  const settings = async () => { const s = await panelJSON('/api/settings'); return [s.silence, s.silenceSeconds]; };
  assert.deepEqual(await settings(), ['hold', 5], 'today\'s behaviour by default');
  // Each member on its own verdict, as every setting: a word or a delay it cannot take is left aside
  // and told in the save's event, the rest of the request taken.
  const delayAside = 'Délai « Si la console se tait » laissé de côté : il doit être un nombre de secondes de 1 à 60.';
  const table = [
    [{ silence: 'fade', silenceSeconds: 12 }, ['fade', 12]],
    [{ silenceSeconds: 60 }, ['fade', 60]],
    [{ silence: 'BLACK' }, ['black', 60]],  // the words in any case
    [{ silence: 'black', silenceSeconds: 61 }, ['black', 60], { silenceSeconds: delayAside }],
    [{ silence: 'noir', silenceSeconds: 3 }, ['black', 3], { silence: 'Choix « Si la console se tait » laissé de côté : il doit être hold (garder le dernier état), black (passer au noir après le délai) ou fade (fondu au noir pendant le délai).' }],
    [{ silence: 'hold', silenceSeconds: 1 }, ['hold', 1]],
  ];
  for (const [body, want, leftAside] of table) {
    const r = await post(body);
    assert.equal(r.status, 200, JSON.stringify(body));
    assert.deepEqual(await settings(), want, JSON.stringify(body));
    const file = JSON.parse(readFileSync(bridge.cfgFile, 'utf8'));
    assert.deepEqual([file.silence, file.silenceSeconds], want, 'saved');
    const last = (await panelJSON('/api/events')).events.filter((e) => e.kind === 'settings').at(-1);
    assert.deepEqual(last.leftAside, leftAside, JSON.stringify(body));
  }
  const changes = (await panelJSON('/api/events')).events.filter((e) => e.kind === 'settings').map((e) => e.changes);
  assert.deepEqual(changes.at(-1), { silence: 'hold', silenceSeconds: 1 });
  assert.equal((await post({ silenceSeconds: 'x' })).status, 400, 'a value of the wrong kind: unreadable');
});
