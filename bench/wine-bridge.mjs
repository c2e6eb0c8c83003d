// The Windows bridge under Wine, for the benchmark run: started by run.mjs inside a network
// namespace of the run (wineserver must live in the namespace whose sockets it makes), in a Wine
// prefix of its own copied from the black-box tests' template, with the settings of a benchmark
// bridge and a browser launcher that does nothing.
// Usage: node bench/wine-bridge.mjs EXE SHOW_URL
// Prints one line {"pid":bridge,"wineserver":pid} once the panel answers, then waits; closing its
// standard input ends the bridge and the prefix's wineserver (and removes the prefix).
import { mkdirSync, readdirSync, readFileSync, writeFileSync, chmodSync } from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { accepts, settingsText, sleep, tempDir, waitFor, winePrefix } from '../tests/blackbox/lib/bridge.mjs';
import { benchKey } from './lib.mjs';

const [exe, server] = process.argv.slice(2);
const wine = winePrefix();
const cfg = path.join(wine.appData, 'TavrinsLight');
mkdirSync(cfg, { recursive: true });
writeFileSync(path.join(cfg, 'pont.json'), settingsText({ key: benchKey, universe: 1, address: 1, server }));
const bin = path.join(tempDir('pont-bench-bin-'), 'bin');
mkdirSync(bin);
writeFileSync(path.join(bin, 'xdg-open'), '#!/bin/sh\nexit 0\n');
chmodSync(path.join(bin, 'xdg-open'), 0o755);
const child = wine.start(exe, [], { extraEnv: { PATH: `${bin}:${process.env.PATH}` } });

// The processes of this prefix, by their environment: the .exe's and the wineserver's.
function prefixProcess(match) {
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const cmd = readFileSync(`/proc/${d}/cmdline`, 'latin1').split('\0');
      if (!match(cmd)) continue;
      const env = readFileSync(`/proc/${d}/environ`, 'latin1').split('\0');
      if (env.includes(`WINEPREFIX=${wine.prefix}`)) return Number(d);
    } catch { /* gone */ }
  }
  return null;
}

let done = false;
const end = () => {
  if (done) return;
  done = true;
  try { process.kill(child.pid, 'SIGKILL'); } catch { /* gone */ }
  wine.kill();
  process.exit(0);
};
readline.createInterface({ input: process.stdin }).on('close', end);
process.on('SIGTERM', end);
try {
  await waitFor(() => accepts(6460), { timeout: 60000, interval: 200, what: 'the Wine bridge\'s panel' });
  await sleep(500);
  const pid = prefixProcess((c) => c.some((a) => a.endsWith('TavrinsLightPont.exe')));
  const ws = prefixProcess((c) => path.basename(c[0]).startsWith('wineserver'));
  process.stdout.write(`${JSON.stringify({ pid, wineserver: ws })}\n`);
} catch (e) {
  process.stderr.write(`${e.message}\n`);
  end();
}
