#!/usr/bin/env bash
# The benchmarks: builds the native Release bridge and the benchmark programs in build/bench, the
# Windows Release programs in build/bench-windows (for their sizes), runs every figure and prints
# one Markdown table (progress goes to stderr; raw figures to build/bench/results.json).
# Run as root: the figures run in network namespaces of their own, and olad as its own user.
# Takes a few minutes. Arguments go to bench/run.mjs: --quick (shorter, for trying things out),
# --write FILE (also write the table to FILE, e.g. bench/RESULTS.md).
set -euo pipefail
cd "$(dirname "$0")/.."

# Only the table goes to standard output.
./scripts/setup-deps.sh >&2

# The presets "bench" and "bench-windows" (CMakePresets.json): Release builds without the tests.
cmake --preset bench >/dev/null
cmake --build --preset bench >&2

if cmake --preset bench-windows >/dev/null && cmake --build --preset bench-windows >&2; then :; else
  echo "bench: the Windows build failed; the sizes are left out" >&2
fi

PONT_BENCH_COMMAND="bench/run.sh${*:+ $*}" exec node bench/run.mjs "$@"
