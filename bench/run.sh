#!/usr/bin/env bash
# The benchmarks: builds the native Release bridge and the benchmark programs in build/bench, the
# Windows Release programs in build/bench-windows (for their sizes), runs every figure and prints
# one Markdown table (progress goes to stderr; raw figures to build/bench/results.json).
# Run as root: the figures run in network namespaces of their own, and olad as its own user.
# Takes a few minutes. Arguments go to bench/run.mjs: --quick (shorter, for trying things out),
# --write FILE (also write the table to FILE, e.g. bench/RESULTS.md, and the raw figures beside it,
# bench/RESULTS.json), --no-wine (leave out the Wine
# figures), --note TEXT (a line under the run's heading: what else ran on the machine).
set -euo pipefail
cd "$(dirname "$0")/.."

# Only the table goes to standard output.
./scripts/setup-deps.sh >&2

# The presets "bench" and "bench-windows" (CMakePresets.json): Release builds without the tests.
cmake --preset bench >/dev/null
cmake --build --preset bench >&2
# The receive buffer cap of the stock rows (preloaded; not a target of the preset).
cmake --build build/bench --target bench_rcvbuf_cap >&2

if cmake --preset bench-windows >/dev/null && cmake --build --preset bench-windows >&2; then
  # The Wine figures run the .exe in a copy of the tests' template prefix.
  ./scripts/wine-template.sh >&2 || echo "bench: no Wine template prefix; the Wine figures are left out" >&2
else
  echo "bench: the Windows build failed; the sizes and the Wine figures are left out" >&2
fi

PONT_BENCH_COMMAND="bench/run.sh${*:+ $*}" exec node bench/run.mjs "$@"
