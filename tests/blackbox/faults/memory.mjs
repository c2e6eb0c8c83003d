// The bridge's resident memory, as the system counts it, for the load and fault tests. Under Wine the
// handle's PID is the Windows program itself: the launcher's shell and the wine script both exec
// into the Wine loader, which runs the .exe in that same process.
import { readFileSync } from 'node:fs';
import { rawHttp, sleep, slow } from '../lib/bridge.mjs';

// VmRSS of a process in bytes, or null once it is gone.
export function rss(pid) {
  try {
    const m = /^VmRSS:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/status`, 'latin1'));
    return m ? Number(m[1]) * 1024 : null;
  } catch {
    return null;
  }
}

export const mb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;

// What runs in the process: for the Wine case the test checks that it is the Wine loader.
export function exeOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0').filter(Boolean);
  } catch {
    return [];
  }
}

// The sanitizer runtime loaded in the process ('asan', 'tsan'), or null for a plain build. Their
// allocators keep freed memory for a while (ASan's quarantine holds up to 256 MB), so under them
// resident memory tells nothing about leaks, and the tests do not judge it there.
export function sanitizerOf(pid) {
  try {
    const maps = readFileSync(`/proc/${pid}/maps`, 'latin1');
    if (/libasan\.so/.test(maps)) return 'asan';
    if (/libtsan\.so/.test(maps)) return 'tsan';
  } catch { /* gone */ }
  return null;
}

// Checks that `after` is within `bound` bytes of `before`, unless a sanitizer runs the process.
export function assertMemoryBack(t, pid, before, after, bound, what = 'RSS') {
  const sanitizer = sanitizerOf(pid);
  if (sanitizer) {
    t.diagnostic(`${what} not judged under ${sanitizer}: its allocator keeps freed memory (leaks are checked at the stop request)`);
    return false;
  }
  if (after - before > bound) throw new Error(`${what} ${mb(before)} before, ${mb(after)} after (bound ${mb(bound)})`);
  return true;
}

// Ends the bridge through its stop request and checks that it ended cleanly. In an ASan build
// this is where its leak check runs (the launcher fails the wait with the report): the verdict on
// memory that resident size cannot give there.
export async function quitCleanly(bridge) {
  const r = await rawHttp('POST /api/quit HTTP/1.1\r\nHost: 127.0.0.1:6460\r\nX-TL: 1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
  if (r.status !== 200) throw new Error(`stop request answered ${r.status}`);
  const code = await Promise.race([bridge.exited, sleep(10000 * slow).then(() => 'still running')]);
  if (code !== 0) throw new Error(`the bridge ended with ${code} after the stop request`);
}
