// The bridge's resident memory, as the system counts it, for the load and fault tests. Under Wine the
// handle's PID is the Windows program itself: the launcher's shell and the wine script both exec
// into the Wine loader, which runs the .exe in that same process.
import { readFileSync } from 'node:fs';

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
