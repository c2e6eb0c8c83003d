// The panel under load: GET /api/state with wrk, 1 and 16 kept-alive connections, while 20,000
// datagrams per second arrive; beside it, a minimal HTTP responder (the floor) under wrk alike.
import { bridgeEnv, bridgeExe, bridgeState, namespace, pinned, highPriority, sleep, tool, waitFor } from './lib.mjs';

const units = { us: 1e-3, ms: 1, s: 1000 };

function wrkFigures(text) {
  const rps = Number(/Requests\/sec:\s+([\d.]+)/.exec(text)?.[1] ?? NaN);
  const m = /\n\s+99%\s+([\d.]+)(us|ms|s)\b/.exec(text);
  const p99 = m ? Number(m[1]) * units[m[2]] : NaN;
  const m50 = /\n\s+50%\s+([\d.]+)(us|ms|s)\b/.exec(text);
  const p50 = m50 ? Number(m50[1]) * units[m50[2]] : NaN;
  const bad = Number(/Non-2xx or 3xx responses:\s+(\d+)/.exec(text)?.[1] ?? 0);
  const errors = /Socket errors:[^\n]*/.exec(text)?.[0] ?? '';
  return { rps, p50Ms: p50, p99Ms: p99, non2xx: bad, errors };
}

async function wrk(ns, cpus, url, conns, seconds) {
  const threads = Math.min(conns, cpus.length);
  const r = await ns.run(...pinned(cpus.join(','), 'wrk', ['-t', String(threads), '-c', String(conns), '-d', `${seconds}s`,
    '--latency', url], { high: true }), { timeoutMs: (seconds + 20) * 1000 });
  return wrkFigures(r.out);
}

export async function panel({ cpu, wrkCpus, senderCpu, seconds = 5, rate = 20000, log }) {
  const ns = await namespace();
  const show = ns.start(tool('show'), ['--serve-only', '--seconds', '900', '--port', '18080']);
  const b = ns.start(...pinned(cpu, bridgeExe, [], { high: true }), { env: bridgeEnv() });
  const out = { bridge: {}, floor: {} };
  try {
    const st = await waitFor(() => bridgeState(ns), { timeout: 10000, interval: 20, what: 'the bridge to start' })
      .catch((e) => { throw new Error(`${e.message}: ${b.stderr}`); });
    const docBytes = JSON.stringify(st).length + 1;
    const total = Math.round(rate * (seconds * 2 + 10));
    const desk = ns.start(...highPriority(tool('blast'), ['--proto', 'artnet', '--to', '127.0.0.1',
      '--rate', String(rate), '--count', String(total), '--max-ms', String((seconds * 2 + 10) * 1000),
      '--cpus', String(senderCpu), '--batch', '8']));
    await sleep(300);
    const before = (await bridgeState(ns)).artnet;
    for (const conns of [1, 16]) {
      out.bridge[conns] = await wrk(ns, wrkCpus, 'http://127.0.0.1:6460/api/state', conns, seconds);
      log(`panel ${conns}: ${JSON.stringify(out.bridge[conns])}`);
    }
    const after = (await bridgeState(ns)).artnet;
    await desk.stop();
    out.datagramRate = (after - before) / (seconds * 2 + 0.1);
    // The floor: a minimal responder of the same body size on the same CPU.
    const floor = ns.start(...pinned(cpu, tool('show'), ['--serve-only', '--seconds', '900', '--port', '18081',
      '--get-bytes', String(docBytes)], { high: true }));
    await sleep(200);
    for (const conns of [1, 16]) {
      out.floor[conns] = await wrk(ns, wrkCpus, 'http://127.0.0.1:18081/api/state', conns, seconds);
      log(`panel floor ${conns}: ${JSON.stringify(out.floor[conns])}`);
    }
    await floor.stop();
    return out;
  } finally {
    await b.stop();
    await show.stop();
    await ns.close();
  }
}
