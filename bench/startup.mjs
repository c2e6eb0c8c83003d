// Start-up: from exec to the panel accepting connections, beside the same for a minimal program
// that only listens on the port (the floor); and a second start's hand-over, from exec to its exit.
import { bridgeEnv, bridgeExe, bridgeState, namespace, pinned, tool, waitFor } from './lib.mjs';

const stats = (us) => {
  const v = us.filter((x) => x >= 0).sort((a, b) => a - b);
  return { n: v.length, failed: us.length - v.length, medianMs: v[Math.floor(v.length / 2)] / 1000, maxMs: v[v.length - 1] / 1000 };
};

export async function startup({ cpus, runs = 20, log }) {
  const ns = await namespace();
  const env = bridgeEnv();
  const timer = async (exe, extra, mode) => {
    const r = await ns.run(...pinned(cpus.join(','), tool('startup'), ['--exe', exe, '--runs', String(runs), '--mode', mode,
      ...extra.flatMap((a) => ['--arg', a])], { rt: true }), { env, timeoutMs: 120000 });
    return JSON.parse(r.out);
  };
  try {
    const first = await timer(bridgeExe, [], 'first');
    const floor = await timer(tool('show'), ['--serve-only', '--seconds', '30', '--port', '6460'], 'first');
    const running = ns.start(bridgeExe, [], { env });
    await waitFor(() => bridgeState(ns), { timeout: 10000, interval: 20, what: 'the first bridge to start' });
    const second = await timer(bridgeExe, [], 'second');
    const stillThere = await bridgeState(ns);
    await running.stop();
    const out = {
      first: stats(first.us), floor: stats(floor.us), second: stats(second.us),
      secondExitCodes: [...new Set(second.status)], firstSurvived: !!stillThere,
    };
    log(`startup: ${JSON.stringify(out)}`);
    return out;
  } finally {
    await ns.close();
  }
}
