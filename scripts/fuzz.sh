#!/usr/bin/env bash
# Fuzzes every input that reaches the bridge from outside with libFuzzer (clang, ASan + UBSan):
# builds the linux-fuzz preset, runs each target for a bounded time on a copy of its seed corpus
# (tests/fixtures/fuzz/<target>, regression inputs included) and fails on any crash, leak, time-out
# or memory blow-up. Prints libFuzzer's final figures for each target.
#
#   ./scripts/fuzz.sh                      every target, 30 s each
#   ./scripts/fuzz.sh --seconds 3600       the long run
#   ./scripts/fuzz.sh --jobs 2 panel e131  two targets at a time, only these
#
# The run of each target stays in build/linux-fuzz/fuzz-runs/<target>/ (grown corpus, log, and
# crash-* / leak-* / timeout-* inputs). A failing input belongs, once its bug is fixed, in
# tests/fixtures/fuzz/<target>/regressions/, which every normal build replays as a CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

# The targets: the list that tests/fuzz/CMakeLists.txt builds (set(PONT_FUZZ_TARGETS ...)).
read -ra all <<<"$(sed -n 's/^set(PONT_FUZZ_TARGETS \(.*\))$/\1/p' tests/fuzz/CMakeLists.txt)"
[ ${#all[@]} -gt 0 ] || { echo "fuzz.sh: no PONT_FUZZ_TARGETS in tests/fuzz/CMakeLists.txt" >&2; exit 2; }
seconds=30
jobs=1
targets=()
usage() {
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
  echo "Targets: ${all[*]}"
}
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=${2:?}; shift 2 ;;
    --seconds=*) seconds=${1#*=}; shift ;;
    --jobs) jobs=${2:?}; shift 2 ;;
    --jobs=*) jobs=${1#*=}; shift ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
for t in "${targets[@]}"; do
  [[ " ${all[*]} " == *" $t "* ]] || { echo "fuzz.sh: no target $t (targets: ${all[*]})" >&2; exit 2; }
done
[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -gt 0 ]] || { echo "fuzz.sh: --seconds wants a positive number" >&2; exit 2; }
[[ "$jobs" =~ ^[0-9]+$ && "$jobs" -gt 0 ]] || { echo "fuzz.sh: --jobs wants a positive number" >&2; exit 2; }

# Longest input per target: a datagram fits the receivers' 1024-byte buffer; settings requests go
# past the panel's 4096-byte body limit; a connection carries a few pipelined requests; two URLs
# go past any real Location.
max_len() {
  case "$1" in
    artnet|e131) echo 1024 ;;
    settings_file) echo 4096 ;;
    settings_request) echo 5000 ;;
    panel) echo 8192 ;;
    url) echo 2048 ;;
  esac
}
# Seconds one input may take. Inputs take milliseconds; for the panel, a connection whose client
# has finished sending must never sit out the server's 5-second header time-out.
input_timeout() {
  case "$1" in
    panel) echo 4 ;;
    *) echo 10 ;;
  esac
}
dict() {
  case "$1" in
    settings_*) echo tests/fuzz/settings.dict ;;
    *) echo "tests/fuzz/$1.dict" ;;
  esac
}

build=build/linux-fuzz
cmake --preset linux-fuzz -DPONT_WERROR=ON >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

runs=$PWD/$build/fuzz-runs
# One target: prints its summary line; exit status non-zero when libFuzzer found anything.
fuzz_one() {
  local t=$1 dir=$runs/$1
  rm -rf "$dir" && mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/tmp"
  cp -r "tests/fixtures/fuzz/$t/." "$dir/corpus/"
  local rc=0
  # The run's own TMPDIR: the panel target keeps its settings folder there.
  TMPDIR=$dir/tmp ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$PWD/$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout="$(input_timeout "$t")" \
      -rss_limit_mb=2048 -print_final_stats=1 -dict="$(dict "$t")" -artifact_prefix="$dir/artifacts/" \
      "$dir/corpus" >"$dir/log" 2>&1 || rc=$?
  local execs rate done_line found
  # A run that crashed has no DONE line: nothing here may end the function early.
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -1)
  done_line=$(sed -En 's/^#[0-9]+[[:space:]]+DONE[[:space:]]+//p' "$dir/log" | tail -1)
  found=$(find "$dir/artifacts" -type f | wc -l)
  if [ "$rc" -ne 0 ] || [ "$found" -ne 0 ]; then
    printf 'fuzz %-16s FAILED (exit %s); log %s, inputs:\n' "$t" "$rc" "$dir/log"
    find "$dir/artifacts" -type f | sed 's/^/  /'
    grep -E 'ERROR: |SUMMARY: |fuzz check failed|runtime error|what\(\)' "$dir/log" | head -20 | sed 's/^/  /' || true
    return 1
  fi
  printf 'fuzz %-16s %s executions in %s s (%s/s); %s\n' "$t" "${execs:-?}" "$seconds" "${rate:-?}" "${done_line:-?}"
}

failed=0
pids=()
names=()
wait_first() {
  # Waits for the oldest running target, so that output comes in the order of the list.
  if ! wait "${pids[0]}"; then failed=1; fi
  cat "$runs/${names[0]}.summary"
  pids=("${pids[@]:1}")
  names=("${names[@]:1}")
}
mkdir -p "$runs"
for t in "${targets[@]}"; do
  [ ${#pids[@]} -lt "$jobs" ] || wait_first
  fuzz_one "$t" >"$runs/$t.summary" 2>&1 &
  pids+=($!)
  names+=("$t")
done
while [ ${#pids[@]} -gt 0 ]; do wait_first; done
exit "$failed"
