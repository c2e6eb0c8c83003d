// What the bridge opens to the network: the panel on the IPv4 loopback only, the two DMX ports on
// every address, nothing else and nothing on IPv6. Read from the kernel's socket tables of this
// file's own network namespace, where the bridge (and, under Wine, its wineserver) is the only
// other program with sockets.
import { isolate, startBridge, target, waitFor } from '../lib/bridge.mjs';
isolate();

import assert from 'node:assert/strict';
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { test } from 'node:test';
import { post } from '../panel/http.mjs';
import { openDesk } from '../uplink/show.mjs';

// The socket inodes that a process holds.
function inodesOf(pid) {
  const out = new Set();
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const m = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (m) out.add(m[1]);
    } catch { /* closed meanwhile */ }
  }
  return out;
}

// The kernel writes each 32-bit word of an address in host byte order, in hex.
function endpoint(hex, v6) {
  const [addr, port] = hex.split(':');
  const bytes = Buffer.concat(addr.match(/.{8}/g).map((w) => Buffer.from(w, 'hex').reverse()));
  const host = v6 ? `[${bytes.toString('hex').match(/.{4}/g).join(':')}]` : [...bytes].join('.');
  return { text: `${host}:${parseInt(port, 16)}`, port: parseInt(port, 16) };
}

// The rows of /proc/net/<kind> and <kind>6 that are not this test's own sockets.
function sockets(kind) {
  const mine = inodesOf(process.pid);
  const rows = [];
  for (const v6 of [false, true]) {
    for (const line of readFileSync(`/proc/net/${kind}${v6 ? '6' : ''}`, 'utf8').trim().split('\n').slice(1)) {
      const f = line.trim().split(/\s+/);
      if (!mine.has(f[9])) rows.push({ local: endpoint(f[1], v6), remote: endpoint(f[2], v6), state: f[3], inode: f[9], v6 });
    }
  }
  return rows;
}

const listening = () => sockets('tcp').filter((s) => s.state === '0A');  // LISTEN
// A UDP socket bound to a port and connected to nobody takes datagrams from anyone: it listens too.
const receiving = () => sockets('udp').filter((s) => s.local.port !== 0 && s.remote.port === 0);
const texts = (rows) => rows.map((s) => s.local.text).sort();

test('TCP: only 127.0.0.1:6460 listens; UDP: 6454 and 5568 on every address; nothing on IPv6', async () => {
  assert.deepEqual(texts(listening()), [], 'nothing listens before the bridge starts');
  // A key and a show server address keep the uplink at work during the check.
  const bridge = await startBridge({ settings: { key: 'tlb_listen_check_0123', universe: 0, server: 'http://localhost:9' } });
  let desk;
  try {
    desk = await openDesk();
    await waitFor(() => receiving().length >= 2, { what: 'both DMX ports bound' });
    // The receivers, the uplink and a few panel connections at work.
    for (let i = 0; i < 5; i++) await desk.send([i, 1, 2, 3, 4, 5, 6, 7]);
    assert.equal((await post('/api/config', '{"universe":0,"address":1}')).status, 200);
    await waitFor(async () => (await bridge.state()).artnet >= 1, { what: 'the desk\'s packets counted' });

    assert.deepEqual(texts(listening()), ['127.0.0.1:6460']);
    assert.deepEqual(texts(receiving()), ['0.0.0.0:5568', '0.0.0.0:6454']);
    assert.deepEqual(texts([...sockets('tcp'), ...sockets('udp')].filter((s) => s.v6)), [], 'no IPv6 socket at all');
    if (target === 'native') {
      // They are the bridge's own (under Wine the wineserver holds them on its behalf).
      const own = inodesOf(bridge.pid);
      for (const s of [...listening(), ...receiving()]) assert.ok(own.has(s.inode), `${s.local.text} is the bridge's`);
    }
  } finally {
    desk?.close();
    await bridge.stop();
  }
});
