// Third-party DMX senders for the black-box and browser tests, each run as a child process that
// ends by itself or by its PID (both libraries keep timers and sockets open that would hold the
// test's own process).
//
// What each library's universe parameter puts on the wire (checked with tshark in the tests):
// - npm dmxnet 0.9.0, newSender({ net, subnet, universe }): byte 14 (SubUni) = subnet << 4 | universe,
//   byte 15 (Net) = net, so the Art-Net Port-Address is net << 8 | subnet << 4 | universe
//   (net 0..127, subnet and universe 0..15). It always sends 512 slots, first an all-zero frame from
//   its constructor, then every base_refresh_interval ms.
// - npm sacn 4.6.2, new Sender({ universe }): the E1.31 universe field (bytes 113-114) is the number
//   as given; multicast goes to 239.255.hi.lo of it (1..63999 only), unicast with
//   useUnicastDestination. It always sends 512 slots; values are percentages unless
//   useRawDmxValues is set. Its default CID is one constant for every instance, and each instance
//   counts its sequence numbers from 0: two runs within 2.5 s would be one source whose second run
//   is late (E1.31's sequence rule), so each run here is a source of its own unless `cid` is given.
//   minRefreshRate (hz) repeats the last values with the next sequence numbers; closing sends no
//   stream-terminated packet: the source just falls silent.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const self = fileURLToPath(import.meta.url);

// Runs this file as a sender with the given job. `exited` resolves when the child has ended by
// itself (after job.seconds) or through stop(), and rejects with its errors otherwise; a child that
// outlives its time by 10 s is killed. job.netns: run the sender in that network namespace.
function start(job) {
  const argv = [...(job.netns ? ['ip', 'netns', 'exec', job.netns] : []), process.execPath, self, JSON.stringify(job)];
  const child = spawn(argv[0], argv.slice(1), { stdio: ['ignore', 'ignore', 'pipe'] });
  let err = '';
  let stopped = false;
  child.stderr.on('data', (d) => { err += d; });
  const bound = setTimeout(() => child.kill('SIGKILL'), job.seconds * 1000 + 10000);
  const exited = new Promise((resolve, reject) => child.on('exit', (code) => {
    clearTimeout(bound);
    if (code === 0 || stopped) resolve();
    else reject(new Error(`${job.kind} sender ended with ${code}: ${err}`));
  }));
  return {
    exited,
    // Ends it by its PID; resolves once it is gone.
    stop() {
      stopped = true;
      try { process.kill(child.pid, 'SIGTERM'); } catch { /* gone */ }
      return exited;
    },
  };
}

// Art-Net through dmxnet. values: slot values from slot 1. Stays `seconds` (its refresh repeats
// the frame every refreshMs), then ends; resolves then.
export function dmxnetSend({ net = 0, subnet = 0, universe = 0, values = [], ip = '127.0.0.1', seconds = 0.3, refreshMs = 1000 }) {
  return start({ kind: 'dmxnet', net, subnet, universe, values, ip, seconds, refreshMs }).exited;
}

// The same sender for as long as the test needs it: repeats the frame every refreshMs until stop()
// (or `seconds` at most). Returns { stop(), exited }. netns: run it in that network namespace.
export function dmxnetSender({ net = 0, subnet = 0, universe = 0, values = [], ip = '127.0.0.1', seconds = 120, refreshMs = 200,
  netns }) {
  return start({ kind: 'dmxnet', net, subnet, universe, values, ip, seconds, refreshMs, netns });
}

// A real sACN desk (npm sacn) in this process, unicasting to `dest` (null: multicasting to the
// universe's group) and repeating its frame 5 times
// a second with the next sequence numbers; send(values) changes its frame (slot 1 first), stop()
// makes it fall silent (npm sacn sends no stream-terminated packet). Names in ASCII: npm sacn 4.6.2
// pads the Source Name to 64 characters, not bytes, so a name with an accent makes a longer packet
// whose later fields are shifted (and which the bridge rightly drops).
export function sacnDesk({ universe, values, name, cid, priority = 100, dest = '127.0.0.1' }) {
  const { Sender } = createRequire(import.meta.url)('sacn');
  const sender = new Sender({
    universe, ...(dest && { useUnicastDestination: dest }), minRefreshRate: 5,
    defaultPacketOptions: { sourceName: name, priority, cid: Buffer.from(cid, 'hex'), useRawDmxValues: true },
  });
  let open = true;
  const send = (v) => {
    const payload = Object.fromEntries(v.map((x, i) => [i + 1, x]));
    return sender.send({ payload }).catch(() => {});
  };
  send(values);
  return { send, stop: () => { if (open) sender.close(); open = false; } };
}

// E1.31 through sacn. dest: a unicast address, or undefined for the universe's multicast group.
// cid: 32 hex digits (a fresh random one by default); netns: run the sender in that namespace.
export function sacnSend({ universe, values = [], dest, seconds = 0.3, hz = 0, priority = 100,
  cid = randomBytes(16).toString('hex'), sourceName = 'pont test', netns }) {
  return start({ kind: 'sacn', universe, values, dest, seconds, hz, priority, cid, sourceName, netns }).exited;
}

// The same sender for as long as the test needs it, repeating its values hz times a second until
// stop() (or `seconds` at most). Returns { stop(), exited }.
export function sacnSender({ universe, values = [], dest, seconds = 120, hz = 10, priority = 100,
  cid = randomBytes(16).toString('hex'), sourceName = 'pont test', netns }) {
  return start({ kind: 'sacn', universe, values, dest, seconds, hz, priority, cid, sourceName, netns });
}

async function child(job) {
  const require = createRequire(import.meta.url);
  if (job.kind === 'dmxnet') {
    const { dmxnet } = require('dmxnet');
    const dmx = new dmxnet({
      log: { level: 'error' },
      hosts: ['127.0.0.1'], // its ArtPollReply goes to the broadcast address of the listed interfaces only
      listen: 16454, // it always binds a listener, 6454 by default with address reuse: the bridge's port
    });
    const s = dmx.newSender({ ip: job.ip, net: job.net, subnet: job.subnet, universe: job.universe,
      base_refresh_interval: job.refreshMs });
    job.values.forEach((v, i) => s.prepChannel(i, v));
    s.transmit();
  } else {
    const { Sender } = require('sacn');
    const payload = {};
    job.values.forEach((v, i) => { payload[i + 1] = v; });
    const sender = new Sender({
      universe: job.universe,
      ...(job.dest && { useUnicastDestination: job.dest }),
      minRefreshRate: job.hz,
      defaultPacketOptions: { sourceName: job.sourceName, priority: job.priority, useRawDmxValues: true,
        cid: Buffer.from(job.cid, 'hex') },
    });
    await sender.send({ payload });
  }
  setTimeout(() => process.exit(0), job.seconds * 1000);
}

if (process.argv[1] === self) {
  child(JSON.parse(process.argv[2])).catch((e) => {
    console.error(e?.stack ?? String(e));
    process.exit(1);
  });
}
