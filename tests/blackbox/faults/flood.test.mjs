// A DMX flood: 100,000 datagrams a second for 10 s on both DMX ports (accepted ArtDmx and E1.31 of
// every universe and length, near misses, ArtPoll, random bytes of random lengths) from the flood
// tool, while the panel is read ten times a second and the uplink posts to a show server. The
// bridge must answer every read, come out of it with the configured universe's frame right, and
// hold no more memory than before once it is over.
import { isolate, target, slow, startBridge, panelGet, rawHttp, sleep, waitFor, buildLinux } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import dgram from 'node:dgram';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { artDmx, e131 } from '../lib/packets.mjs';
import { startShow } from '../uplink/show.mjs';
import { assertMemoryBack, quitCleanly, exeOf, mb, rss } from './memory.mjs';

const flood = path.join(buildLinux, 'tests', 'tools', 'flood', 'flood');
const universe = 7;
const address = 10;
const key = 'tlb_floodtest_0123';
const seconds = 10;
const rate = 100000;
// A poll may wait behind a burst of receiver work, never for long: generous for a loaded machine,
// Wine's socket layer and the sanitizer builds.
const pollBound = (target === 'wine' ? 5000 : 2000) * slow;
// After the flood the bridge holds what it held before, give or take what its allocator keeps
// for later (freed chunks stay in the per-thread arenas of the panel's threads and the
// workers). 16 MB is many times that (about 0.1 MB natively), and less than the smallest leak per
// accepted datagram could cost: a malloc chunk is at least 32 bytes, and some 600,000 datagrams
// are accepted. Once the flood is over memory must not keep growing either: the last reading
// within 1 MB of the first one after it.
const memoryBound = 16 * 1048576;
const settleBound = 1048576;

let bridge, show, desk, floodChild;
before(async () => {
  show = await startShow();
  bridge = await startBridge({ settings: { key, universe, address, server: show.url('localhost') } });
  desk = dgram.createSocket('udp4');
  await new Promise((r) => desk.bind(0, '127.0.0.1', r));
});
after(async () => {
  floodChild?.kill('SIGKILL');
  desk?.close();
  await bridge?.stop();
  await show?.close();
});

const send = (bytes, port) => new Promise((r, j) => desk.send(bytes, port, '127.0.0.1', (e) => (e ? j(e) : r())));

// Sends `bytes` until the panel shows `values` as the channels; returns the state then.
// `bytes(n)` gives the n-th try: each try carries the next sequence number, so that a source the
// flood made up with the same identity, or a higher priority heard until the flood ended, holds it
// back only until that source is over (E1.31's 2.5 s).
async function deliver(bytes, port, values, what) {
  let n = 0;
  return waitFor(async () => {
    await send(bytes(++n), port);
    await sleep(50);
    const s = await (await panelGet('/api/state')).json();
    return JSON.stringify(s.channels) === JSON.stringify(values) && s;
  }, { timeout: (target === 'wine' ? 30000 : 10000) * slow, interval: 100, what });
}

// One read of the panel, on the poller's kept-alive connection or on a fresh one every other time.
async function poll(i) {
  const started = Date.now();
  if (i % 2) {
    const r = await rawHttp('GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:6460\r\nConnection: close\r\n\r\n', { timeout: pollBound });
    return { ok: r.status === 200 && JSON.parse(r.body.toString()).version === '1.0.0', ms: Date.now() - started };
  }
  const r = await panelGet('/api/state', {}, { timeout: pollBound });
  return { ok: r.status === 200 && (await r.json()).version === '1.0.0', ms: Date.now() - started };
}

function runFlood() {
  return new Promise((resolve, reject) => {
    const child = spawn(flood, ['--rate', String(rate), '--ms', String(seconds * 1000), '--seed', '20261219',
      '--universe', String(universe)], { stdio: ['ignore', 'pipe', 'pipe'] });
    floodChild = child;
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { err += d; });
    // It stops by itself; this only keeps a broken one from holding the test.
    const bound = setTimeout(() => child.kill('SIGKILL'), (seconds + 20) * 1000);
    child.on('exit', (code) => {
      clearTimeout(bound);
      floodChild = undefined;
      if (code === 0) resolve(JSON.parse(out));
      else reject(new Error(`flood ended with ${code}: ${err}`));
    });
  });
}

test('a 10 s flood of 100,000 datagrams a second: every panel read answered, the frame right, memory back',
  { skip: !existsSync(flood) && `no flood tool at ${flood} (built with the Linux tree)`, timeout: 120000 * slow }, async (t) => {
    if (target === 'wine') {
      // The handle's process is the Wine loader running the .exe, so its RSS is the bridge's.
      assert.match(exeOf(bridge.pid).join(' '), /TavrinsLightPont\.exe/, 'the PID runs the bridge');
    }
    // Before: every worker started, the first frames through and posted, the panel served a few
    // times on both kinds of connection, so that what is allocated once is there already.
    const first = [1, 2, 3, 4, 5, 6, 7, 8];
    await deliver((n) => artDmx(universe, first, { at: address, sequence: n }), 6454, first, 'a first frame');
    await waitFor(() => show.requests.some((r) => r.body.includes('"ch":[1,2,3,4,5,6,7,8]')),
      { timeout: 15000 * slow, what: 'the first frame at the show server' });
    for (let i = 0; i < 20; i++) assert.ok((await poll(i)).ok);
    await sleep(500);
    const before = rss(bridge.pid);
    const start = await bridge.state();

    const during = [];
    const polls = [];
    let flooding = true;
    const result = runFlood().finally(() => { flooding = false; });
    const sampler = (async () => {
      while (flooding) {
        during.push(rss(bridge.pid));
        await sleep(1000);
      }
    })();
    // Ten reads a second, each one after the other: a slow answer delays the next read, so
    // that there is never a pile of reads in flight.
    for (let i = 0; flooding; i++) {
      const due = Date.now() + 100;
      polls.push(await poll(i).catch((e) => ({ ok: false, ms: Date.now() - (due - 100), error: e.message })));
      await sleep(Math.max(0, due - Date.now()));
    }
    const sent = await result;
    await sampler;
    t.diagnostic(`flood: ${JSON.stringify(sent)}`);
    t.diagnostic(`polls: ${polls.length}, slowest ${Math.max(...polls.map((p) => p.ms))} ms`);

    assert.ok(bridge.running, 'the bridge is still running');
    const failed = polls.filter((p) => !p.ok);
    assert.deepEqual(failed, [], 'every read answered');
    assert.ok(polls.length >= seconds * 10 * 0.5, `${polls.length} reads during the flood`);
    // A flood it was (the rate achieved is in the diagnostic: the full rate on a quiet machine,
    // less when the whole suite runs beside it and the sanitizer builds share the processors).
    assert.ok(sent.sent >= rate * seconds * 0.3, `${sent.sent} datagrams sent`);

    // The receivers counted what they were sent, no more (the kernel may drop some when their
    // queues are full), and both took part.
    const end = await bridge.state();
    const artnet = end.artnet - start.artnet;
    const sacn = end.sacn - start.sacn;
    t.diagnostic(`counted: ${artnet} of ${sent.artdmx} ArtDmx, ${sacn} of ${sent.e131} E1.31`);
    assert.ok(artnet > 0 && artnet <= sent.artdmx, `${artnet} ArtDmx counted of ${sent.artdmx}`);
    assert.ok(sacn > 0 && sacn <= sent.e131, `${sacn} E1.31 counted of ${sent.e131}`);

    // After it, both receivers take a known frame at once, and the uplink posts it.
    const artFrame = [11, 22, 33, 44, 55, 66, 77, 88];
    await deliver((n) => artDmx(universe, artFrame, { at: address, sequence: n }), 6454, artFrame, 'the ArtDmx frame after the flood');
    const sacnFrame = [200, 201, 202, 203, 204, 205, 206, 207];
    const final = await deliver((n) => e131(universe, sacnFrame, { at: address, sequence: n, name: 'pont flood test' }), 5568, sacnFrame, 'the E1.31 frame after the flood');
    assert.equal(final.universe, universe);
    assert.equal(final.address, address);
    await waitFor(() => show.requests.some((r) => r.body.includes(`"ch":[${sacnFrame}]`)),
      { timeout: 15000 * slow, what: 'the last frame at the show server' });

    // Memory: read for a few seconds once the flood is over.
    const afterwards = [];
    for (let i = 0; i < 4; i++) {
      await sleep(1000);
      afterwards.push(rss(bridge.pid));
    }
    t.diagnostic(`RSS before ${mb(before)}, during ${during.map(mb).join(' ')}, after ${afterwards.map(mb).join(' ')}`);
    if (assertMemoryBack(t, bridge.pid, before, afterwards.at(-1), memoryBound)) {
      assertMemoryBack(t, bridge.pid, afterwards[0], afterwards.at(-1), settleBound, 'RSS after the flood (still growing?)');
    }
    await quitCleanly(bridge);
  });
