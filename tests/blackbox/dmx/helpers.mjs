// Shared by the DMX input test files.
import { readFileSync } from 'node:fs';
import { waitFor } from '../lib/bridge.mjs';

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
