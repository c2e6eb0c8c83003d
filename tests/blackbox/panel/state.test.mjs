// The state document of a running bridge: this computer's addresses as the system lists them, and
// what real DMX senders bring in.
import { isolate, startBridge, sleep, waitFor } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { dmxnetSend, sacnSend } from '../dmx/senders.mjs';

const ip = (...args) => {
  const r = spawnSync('ip', args, { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`ip ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
};

// The IPv4 addresses as the kernel lists them (the order that getifaddrs and Wine's adapter list
// follow), without 127.0.0.0/8.
function kernelIPv4() {
  return ip('-o', '-4', 'addr', 'show').split('\n').filter(Boolean)
    .map((l) => l.split(/\s+/)[3].split('/')[0]).filter((a) => !a.startsWith('127.'));
}

let bridge;
before(async () => {
  bridge = await startBridge({ settings: { universe: 1, address: 5 } });
});
after(() => bridge?.stop());

test('with loopback only, ips is null', async () => {
  assert.deepEqual(kernelIPv4(), []);
  assert.equal((await bridge.state()).ips, null);
});

test('ips lists every IPv4 address but loopback ones, in the system\'s order, link-local and down included', async (t) => {
  ip('addr', 'add', '127.0.0.2/8', 'dev', 'lo');
  ip('link', 'add', 'pont0', 'type', 'veth', 'peer', 'name', 'pont1');
  t.after(() => spawnSync('ip', ['link', 'del', 'pont0'], { stdio: 'ignore' }));
  ip('addr', 'add', '10.77.0.1/24', 'dev', 'pont0');
  ip('addr', 'add', '169.254.7.7/16', 'dev', 'pont0');
  ip('addr', 'add', 'fd00::7/64', 'dev', 'pont0', 'nodad');
  ip('link', 'set', 'pont0', 'up');
  ip('addr', 'add', '10.78.0.2/24', 'dev', 'pont1');  // pont1 stays down
  const expected = kernelIPv4();
  assert.deepEqual([...expected].sort(), ['10.77.0.1', '10.78.0.2', '169.254.7.7']);
  const s = await waitFor(async () => {
    const st = await bridge.state();
    return JSON.stringify(st.ips) === JSON.stringify(expected) && st;
  }, { timeout: 3000, what: `ips ${JSON.stringify(expected)}` });
  assert.deepEqual(s.ips, expected);
});

test('Art-Net from dmxnet and sACN from sacn show up in the counters, channels and lastIn', async () => {
  const before = await bridge.state();
  assert.equal(before.lastIn, -1);
  // Universe 1 at address 5: slots 5..12 hold the eight channels.
  const values = [9, 9, 9, 9, 10, 20, 30, 40, 50, 60, 70, 80];
  await dmxnetSend({ universe: 1, values, seconds: 0.3 });
  const s = await waitFor(async () => {
    const st = await bridge.state();
    return st.artnet >= 2 && st.channels[7] === 80 && st;
  }, { what: 'the Art-Net frame' });
  assert.deepEqual(s.channels, [10, 20, 30, 40, 50, 60, 70, 80]);
  assert.ok(s.lastIn >= 0 && s.lastIn < 5, `lastIn ${s.lastIn}`);
  await sleep(1100);
  const later = await bridge.state();
  assert.ok(later.lastIn >= 1 && later.lastIn > s.lastIn, `lastIn ${later.lastIn} a second later`);
  assert.equal(later.lastOut, -1, 'no key, so nothing was posted');

  // Above the Art-Net sender's rank (100), so that its values alone drive rather than being merged.
  await sacnSend({ universe: 1, values: [0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8], dest: '127.0.0.1', priority: 120 });
  const t = await waitFor(async () => {
    const st = await bridge.state();
    return st.sacn >= 1 && st.channels[7] === 8 && st;
  }, { what: 'the sACN frame' });
  assert.deepEqual(t.channels, [1, 2, 3, 4, 5, 6, 7, 8]);
  assert.equal(t.artnet, later.artnet);
});
