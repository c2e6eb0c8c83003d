// tshark as an independent witness of what a sender put on the wire: the Art-Net Port-Address and
// the E1.31 universe field of every DMX packet seen on an interface of the test's namespace.
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { tempDir, waitFor } from '../lib/bridge.mjs';

// Starts a capture; `stop()` ends it and resolves with one row per DMX packet:
//   { proto: 'artnet' | 'e131', dst, universe, slots }
export async function capture(iface = 'lo') {
  const tmp = path.join(tempDir('pont-tshark-'), 'tmp');
  mkdirSync(tmp);
  const fields = ['ip.dst', 'udp.dstport', 'artnet.output.universe', 'artnet.output.length', 'acn.dmx.universe',
    'acn.dmx.count'];
  const args = ['-i', iface, '-n', '-l', '-f', 'udp port 6454 or udp port 5568',
    // E1.31 is decoded only with both of these.
    '--enable-heuristic', 'acn', '-o', 'acn.dmx_enable:TRUE',
    '-Y', 'artnet.output or acn.dmx.universe', '-T', 'fields', '-E', 'separator=|',
    ...fields.flatMap((f) => ['-e', f]), '-a', 'duration:120'];
  const child = spawn('tshark', args, { env: { ...process.env, TMPDIR: tmp }, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  const ended = new Promise((resolve) => child.on('exit', resolve));
  try {
    await waitFor(() => /Capturing on/.test(err), { timeout: 20000, what: `tshark on ${iface}` });
  } catch (e) {
    child.kill('SIGKILL');
    throw new Error(`${e.message}: ${err}`);
  }
  let stopping;
  return {
    // Idempotent, so that a test can also call it from its after-hook.
    stop() {
      stopping ??= (async () => {
        // Packets already captured are still being decoded: give tshark a moment before ending it.
        await new Promise((r) => setTimeout(r, 300));
        child.kill('SIGINT');
        await ended;
      })();
      return stopping.then(() => out.split('\n').filter(Boolean).map((line) => {
        const [dst, port, artUni, artLen, acnUni, acnCount] = line.split('|');
        return port === '6454'
          ? { proto: 'artnet', dst, universe: Number(artUni), slots: Number(artLen) }
          : { proto: 'e131', dst, universe: Number(acnUni), slots: Number(acnCount) - 1 };
      }));
    },
  };
}
