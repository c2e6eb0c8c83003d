// Processes, network namespaces and counters for the benchmark run. Every process this run starts
// is recorded and ended by its PID when the run ends, however it ends. The polling, the temporary
// folders (removed when the run ends), the namespace set-up and the settings file's layout are the
// black-box tests' own.
import { spawn } from 'node:child_process';
import { chmodSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { namespaceSetup, root, settingsText, sleep, tempDir, waitFor } from '../tests/blackbox/lib/bridge.mjs';

export { root, sleep, tempDir, waitFor };
export const buildDir = path.resolve(root, process.env.PONT_BENCH_BUILD || 'build/bench');
export const bridgeExe = path.join(buildDir, 'bridge', 'TavrinsLightPont');
export const tool = (name) => path.join(buildDir, 'bench', `bench_${name}`);

// ---- processes --------------------------------------------------------------------------------

const started = new Set();

function endAll() {
  for (const p of started) {
    try { process.kill(p.pid, 'SIGKILL'); } catch { /* already gone */ }
  }
  started.clear();
}
process.on('exit', endAll);
// The exit handlers (these and the temporary folders') run on a signal too.
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(sig, () => process.exit(130));
}

// A started process: its PID, its exit as a promise, its output lines, and stop() (by PID).
// Each one gets SIGKILL from the kernel if this run dies before it could end them (setpriv
// --pdeathsig; nsenter, taskset, nice and chrt exec and keep it).
export function start(cmd, args, { env, stdin = 'ignore', stderr = 'pipe' } = {}) {
  const child = spawn('setpriv', ['--pdeathsig', 'KILL', cmd, ...args], { env: env ?? process.env, stdio: [stdin, 'pipe', stderr] });
  started.add(child);
  const lines = [];
  const waiters = [];
  let errText = '';
  readline.createInterface({ input: child.stdout }).on('line', (l) => {
    lines.push(l);
    for (const w of waiters.splice(0)) w();
  });
  if (child.stderr) child.stderr.on('data', (d) => { errText = (errText + d).slice(-4000); });
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      started.delete(child);
      for (const w of waiters.splice(0)) w();
      resolve(code ?? (signal ? 128 : 1));
    });
    child.on('error', () => { started.delete(child); resolve(127); });
  });
  let done = false;
  exited.then(() => { done = true; });
  const h = {
    pid: child.pid, child, lines, exited,
    get stderr() { return errText; },
    get running() { return !done; },
    // The next output line (after the ones already taken), or null after timeoutMs or at exit.
    taken: 0,
    async nextLine(timeoutMs = 5000) {
      const end = Date.now() + timeoutMs;
      while (h.taken >= lines.length) {
        if (done || Date.now() > end) return null;
        let timer;
        await new Promise((r) => {
          waiters.push(r);
          timer = setTimeout(r, Math.max(1, end - Date.now()));
        });
        clearTimeout(timer);
      }
      return lines[h.taken++];
    },
    send(text) { child.stdin.write(text); },
    async stop({ graceMs = 0 } = {}) {
      if (done) return exited;
      if (graceMs > 0) {
        try { process.kill(child.pid, 'SIGTERM'); } catch { /* gone */ }
        await Promise.race([exited, sleep(graceMs)]);
      }
      if (!done) {
        try { process.kill(child.pid, 'SIGKILL'); } catch { /* gone */ }
      }
      return exited;
    },
  };
  return h;
}

// Runs to completion; resolves with { code, out, err }. Killed after timeoutMs.
export async function run(cmd, args, { env, timeoutMs = 120000 } = {}) {
  const p = start(cmd, args, { env });
  const timer = setTimeout(() => p.stop(), timeoutMs);
  const code = await p.exited;
  clearTimeout(timer);
  return { code, out: p.lines.join('\n'), err: p.stderr };
}

// ---- network namespaces -----------------------------------------------------------------------

// A network namespace of this run, held by one sleeping process: when it ends (stop(), the end
// of the run, or its own bounded sleep), the namespace goes with it. Loopback is up with a route
// for multicast, and a veth pair gives it an interface other than loopback (10.201.0.1 and .2 on
// bench0), which olad insists on; nothing is routed beyond the namespace.
export async function namespace() {
  const setup = [
    ...namespaceSetup,
    'ip link add bench0 type veth peer name bench1',
    'ip addr add 10.201.0.1/24 brd + dev bench0',
    'ip addr add 10.201.0.2/24 dev bench0',
    'ip link set bench1 up',
    'ip link set bench0 up',
    'echo ready',
    'exec sleep 1200',
  ].join(' && ');
  const holder = start('unshare', ['-n', 'sh', '-c', setup]);
  if ((await holder.nextLine(10000)) !== 'ready') {
    await holder.stop();
    throw new Error(`cannot make a network namespace: ${holder.stderr}`);
  }
  const enter = (cmd, args) => ['nsenter', ['-t', String(holder.pid), '-n', '--', cmd, ...args]];
  return {
    holder,
    // nsenter, taskset and setpriv all exec: the PID of the handle is the program's own.
    start(cmd, args, opts = {}) {
      const [c, a] = enter(cmd, args);
      return start(c, a, opts);
    },
    run(cmd, args, opts = {}) {
      const [c, a] = enter(cmd, args);
      return run(c, a, opts);
    },
    close() { return holder.stop(); },
  };
}

// A program on one CPU (taskset), optionally at a raised priority so that the other programs of a
// shared machine hardly preempt it: the figures then show the program's own cost rather than the
// machine's load. `high` is the highest nice level, for programs that keep their CPU busy; `rt` a
// real-time policy, for programs that mostly wait (the kernel throttles a real-time program that
// keeps its CPU busy, for 50 ms in every second, which would decide the figure instead).
export function pinned(cpu, cmd, args, { high = false, rt = false } = {}) {
  let inner = [cmd, args];
  if (rt) inner = ['chrt', ['-f', '20', cmd, ...args]];
  else if (high) inner = ['nice', ['-n', '-20', cmd, ...args]];
  return cpu == null ? inner : ['taskset', ['-c', String(cpu), inner[0], ...inner[1]]];
}
export const highPriority = (cmd, args) => ['nice', ['-n', '-20', cmd, ...args]];

// ---- the bridge -------------------------------------------------------------------------------

export const benchKey = 'tlb_bench_0123456789';

// A settings folder and a PATH whose xdg-open does nothing: a bridge of this run never opens a
// real browser.
export function bridgeEnv({ key = benchKey, universe = 1, address = 1, server = 'http://127.0.0.1:18080' } = {}) {
  const dir = tempDir('pont-bench-');
  mkdirSync(path.join(dir, 'TavrinsLight'), { recursive: true });
  writeFileSync(path.join(dir, 'TavrinsLight', 'pont.json'), settingsText({ key, universe, address, server }));
  const bin = path.join(dir, 'bin');
  mkdirSync(bin);
  writeFileSync(path.join(bin, 'xdg-open'), '#!/bin/sh\nexit 0\n');
  chmodSync(path.join(bin, 'xdg-open'), 0o755);
  return { ...process.env, XDG_CONFIG_HOME: dir, PATH: `${bin}:${process.env.PATH}` };
}

// GET /api/state inside the namespace, parsed; null when the panel does not answer.
export async function bridgeState(ns) {
  const r = await ns.run('curl', ['-s', '--max-time', '3', 'http://127.0.0.1:6460/api/state'], { timeoutMs: 5000 });
  try { return JSON.parse(r.out); } catch { return null; }
}

// ---- /proc ------------------------------------------------------------------------------------

export const clockTick = 100; // USER_HZ: the unit of utime and stime in /proc/PID/stat

// utime + stime of the whole process (every thread, in clock ticks) from /proc/PID/stat.
export function procCpuTicks(pid) {
  const s = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
  return Number(f[11]) + Number(f[12]); // fields 14 and 15, counted from after the command name
}

// Per-thread schedstat, summed: time on CPU in ns, and the number of times a thread was put on a
// CPU (each one a wake-up, or a preemption, which an idle process does not have).
export function schedTotals(pid) {
  let ns = 0;
  let runs = 0;
  let threads = 0;
  for (const t of listTasks(pid)) {
    try {
      const [a, , c] = readFileSync(`/proc/${pid}/task/${t}/schedstat`, 'utf8').trim().split(' ');
      ns += Number(a);
      runs += Number(c);
      threads++;
    } catch { /* thread gone */ }
  }
  return { ns, runs, threads };
}

export function ctxSwitches(pid) {
  let voluntary = 0;
  let involuntary = 0;
  for (const t of listTasks(pid)) {
    try {
      const s = readFileSync(`/proc/${pid}/task/${t}/status`, 'utf8');
      voluntary += Number(/voluntary_ctxt_switches:\s+(\d+)/.exec(s)?.[1] ?? 0);
      involuntary += Number(/nonvoluntary_ctxt_switches:\s+(\d+)/.exec(s)?.[1] ?? 0);
    } catch { /* thread gone */ }
  }
  return { voluntary, involuntary };
}

function listTasks(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`);
  } catch {
    return [];
  }
}

export function rssKiB(pid) {
  const s = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(s)?.[1] ?? NaN);
}

// Resident memory in parts (KiB): all of it, the proportional share of shared pages, and the
// process's own anonymous memory (heap, stacks), which is what grows if anything leaks.
export function memKiB(pid) {
  const s = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const field = (n) => Number(new RegExp(`\\n${n}:\\s+(\\d+)`).exec(s)?.[1] ?? NaN);
  return { rss: field('Rss'), pss: field('Pss'), anon: field('Anonymous') };
}
