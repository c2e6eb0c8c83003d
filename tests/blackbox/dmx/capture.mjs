// tshark as an independent witness of what a sender put on the wire: the Art-Net Port-Address and
// the E1.31 universe field of every DMX packet seen on an interface of the test's namespace.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { tempDir, waitFor } from '../lib/bridge.mjs';

// Starts a capture; `stop()` ends it and resolves with one row per DMX packet:
//   { proto: 'artnet' | 'e131', dst, universe, slots }
export async function capture(iface = 'lo') {
  const fields = ['ip.dst', 'udp.dstport', 'artnet.output.universe', 'artnet.output.length', 'acn.dmx.universe',
    'acn.dmx.count'];
  const args = ['-i', iface, '-n', '-l', '-f', 'udp port 6454 or udp port 5568',
    // E1.31 is decoded only with both of these.
    '--enable-heuristic', 'acn', '-o', 'acn.dmx_enable:TRUE',
    '-Y', 'artnet.output or acn.dmx.universe', '-T', 'fields', '-E', 'separator=|',
    ...fields.flatMap((f) => ['-e', f]), '-a', 'duration:120'];
  const tshark = await startTshark(args, `tshark on ${iface}`);
  return {
    // Idempotent, so that a test can also call it from its after-hook.
    stop() {
      return tshark.stop().then((out) => out.split('\n').filter(Boolean).map((line) => {
        const [dst, port, artUni, artLen, acnUni, acnCount] = line.split('|');
        return port === '6454'
          ? { proto: 'artnet', dst, universe: Number(artUni), slots: Number(artLen) }
          : { proto: 'e131', dst, universe: Number(acnUni), slots: Number(acnCount) - 1 };
      }));
    },
  };
}

// Records every Art-Net datagram seen on the given interfaces into a capture file; `stop()` ends the
// recording and resolves with the file's path, for decode().
export async function record(ifaces) {
  const file = path.join(tempDir('pont-tshark-'), 'artnet.pcapng');
  const args = [...ifaces.flatMap((i) => ['-i', i]), '-n', '-f', 'udp port 6454', '-w', file, '-a', 'duration:180'];
  const tshark = await startTshark(args, `tshark on ${ifaces.join(', ')}`);
  return { stop: () => tshark.stop().then(() => file) };
}

// Runs tshark with `args` until it captures; `stop()` (idempotent) ends it and resolves with what it
// printed.
async function startTshark(args, what) {
  const tmp = path.join(tempDir('pont-tshark-'), 'tmp');
  mkdirSync(tmp);
  const child = spawn('tshark', args, { env: { ...process.env, TMPDIR: tmp }, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  const ended = new Promise((resolve) => child.on('exit', resolve));
  try {
    await waitFor(() => /Capturing on/.test(err), { timeout: 20000, what });
  } catch (e) {
    child.kill('SIGKILL');
    throw new Error(`${e.message}: ${err}`);
  }
  let stopping;
  return {
    stop() {
      stopping ??= (async () => {
        // Packets already captured are still being decoded or written: give tshark a moment.
        await new Promise((r) => setTimeout(r, 300));
        child.kill('SIGINT');
        await ended;
        return out;
      })();
      return stopping;
    },
  };
}

// tshark's own decoding of a capture file: one row (an array of the fields' texts) per packet that
// the display filter keeps.
export function decode(file, filter, fields) {
  const r = spawnSync('tshark', ['-r', file, '-n', '-Y', filter, '-T', 'fields', '-E', 'separator=|',
    ...fields.flatMap((f) => ['-e', f])], { encoding: 'utf8', timeout: 60000 });
  if (r.status !== 0) throw new Error(`tshark -r ${file}: ${r.stderr || r.error}`);
  return r.stdout.split('\n').filter(Boolean).map((line) => line.split('|'));
}
