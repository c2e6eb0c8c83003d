// Desk-to-show latency: from the send of a changed ArtDmx to the arrival of the POST that carries
// its values at a loopback show server, for the bridge and, in the same seconds, for the floor (a
// minimal UDP-to-HTTP relay). bench_show sends both and times both. Then a fader moving at 44 Hz
// (a change every 22.7 ms, as a desk sends a moving fader): each change's delay until a POST shows
// it, which the uplink's pacing (a pause of 125 ms after each post) decides.
import { bridgeEnv, bridgeExe, bridgeState, namespace, pinned, tool, waitFor } from './lib.mjs';

export async function latency({ cpu, helperCpus, changes = 250, faderSeconds = 20, log }) {
  const ns = await namespace();
  const b = ns.start(...pinned(cpu, bridgeExe, [], { rt: true }), { env: bridgeEnv({ server: 'http://127.0.0.1:18080' }) });
  try {
    await waitFor(() => bridgeState(ns), { timeout: 10000, interval: 20, what: 'the bridge to start' })
      .catch((e) => { throw new Error(`${e.message}: ${b.stderr}`); });
    const show = ns.start(...pinned(helperCpus.join(','), tool('show'), ['--port', '18080', '--changes', String(changes),
      '--spacing-ms', '170', '--per-period', '5', '--bridge', '127.0.0.1:6454', '--floor', '127.0.0.1:16454',
      '--max-ms', String(changes * 260 + 20000)], { rt: true }));
    const relay = ns.start(...pinned(cpu, tool('relay'), ['--listen', '16454', '--show', '127.0.0.1:18080'], { rt: true }));
    const line = await show.nextLine(changes * 260 + 30000);
    await relay.stop();
    await show.stop();
    if (!line) throw new Error(`no latency result: ${show.stderr}`);
    const r = JSON.parse(line);
    log(`latency: ${line.slice(0, 300)}`);
    const fader = ns.start(...pinned(helperCpus.join(','), tool('show'), ['--port', '18080', '--bridge', '127.0.0.1:6454',
      '--floor', '127.0.0.1:16454', '--fader-seconds', String(faderSeconds), '--fader-hz', '44'], { rt: true }));
    const fl = await fader.nextLine(faderSeconds * 1000 + 30000);
    await fader.stop();
    if (fl) {
      r.fader = JSON.parse(fl);
      log(`latency fader: ${fl.slice(0, 300)}`);
    } else {
      r.fader = { error: `no fader result: ${fader.stderr}` };
    }
    return r;
  } finally {
    await b.stop();
    await ns.close();
  }
}
