// Shared by the DMX input test files.
import { readFileSync } from 'node:fs';
import { slow, waitFor } from '../lib/bridge.mjs';

export const artnetBusy = 'Art-Net : le port 6454 est déjà utilisé sur cet ordinateur (un autre logiciel lumière ?).';
export const sacnBusy = 'sACN : le port 5568 est déjà utilisé sur cet ordinateur (un autre logiciel lumière ?).';

// n slot values starting at `from`, one apart.
export const ramp = (n, from = 1) => Array.from({ length: n }, (_, i) => (from + i) % 256);

// Polls the bridge's state document until pred holds; returns that document.
export function untilState(bridge, pred, what, timeout = 15000) {
  return waitFor(async () => {
    const s = await bridge.state();
    return pred(s) ? s : false;
  }, { timeout, interval: 50, what });
}

export const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// Waits until UDP sockets of this network namespace are bound to each of `ports`. The receivers
// bind on threads of their own, which a slow build may run after the panel already answers: a
// datagram sent only once must wait for them.
export function portsBound(ports = [6454, 5568], what = 'the DMX ports bound') {
  const bound = () => {
    const rows = readFileSync('/proc/net/udp', 'utf8').trim().split('\n').slice(1);
    const local = new Set(rows.map((l) => parseInt(l.trim().split(/\s+/)[1].split(':')[1], 16)));
    return ports.every((p) => local.has(p));
  };
  return waitFor(bound, { interval: 20, what });
}

// The multicast groups joined in this network namespace, as "device group" texts
// ("lo 239.255.0.1"), read from /proc/net/igmp: the system's own record of the bridge's joins.
export function igmpGroups() {
  const out = new Set();
  let dev = '';
  for (const line of readFileSync('/proc/net/igmp', 'utf8').split('\n').slice(1)) {
    const head = line.match(/^\d+\s+(\S+)\s*:/);
    if (head) { dev = head[1]; continue; }
    const g = line.trim().split(/\s+/)[0];
    if (!/^[0-9A-F]{8}$/.test(g)) continue;
    const n = parseInt(g, 16); // the address as the kernel holds it: network order read little-endian
    out.add(`${dev} ${n & 255}.${(n >> 8) & 255}.${(n >> 16) & 255}.${n >>> 24}`);
  }
  return out;
}

// Waits until the groups joined on `dev` include every one of `want` and none of `gone`.
export function untilGroups(dev, { want = [], gone = [] }, what, timeout = 15000) {
  return waitFor(() => {
    const g = igmpGroups();
    return want.every((x) => g.has(`${dev} ${x}`)) && gone.every((x) => !g.has(`${dev} ${x}`));
  }, { timeout: timeout * slow, interval: 100, what: what ?? `${dev}: ${want.join(',')} joined, ${gone.join(',')} left` });
}
