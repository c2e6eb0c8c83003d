// Shared by the DMX input test files.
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
