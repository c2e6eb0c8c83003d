#!/usr/bin/env bash
# Checks the formatting of the C++ files, builds both targets and runs every test: unit tests
# (native, sanitizers, and the Windows build under Wine), then the black-box and browser tests
# against the native bridge, against its ASan/UBSan and TSan builds, and against the .exe under
# Wine. Installs what it needs first. Run as root (network namespaces, apt). Takes no arguments; with --help (or
# any argument) it prints this and ends without running anything.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; }
case "${1-}" in
  '') ;;
  -h|--help) usage; exit 0 ;;
  *) echo "test.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
esac

./scripts/setup-deps.sh

export PONT_WERROR=ON
export CTEST_OUTPUT_ON_FAILURE=1
jobs=$(nproc)

# Each step's heading also says how much disk is left: the suites need a few GB.
step() { printf '\n=== %s (%s free)\n' "$*" "$(df -h --output=avail . | tail -n 1 | tr -d ' ')"; }

step "formatting of the C++ files (.clang-format)"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run -Werror

step "native build and unit tests"
cmake --workflow --preset linux

step "unit tests with AddressSanitizer and UBSan"
cmake --workflow --preset linux-asan

step "unit tests with ThreadSanitizer"
cmake --workflow --preset linux-tsan

step "fuzzing (libFuzzer, 30 s per target)"
./scripts/fuzz.sh --seconds 30 --jobs 5

step "Wine template prefix"
./scripts/wine-template.sh

step "Windows build and its unit tests under Wine"
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unitpfx=$PWD/build/wine-unit
rm -rf "$unitpfx" && cp -a build/wine-template "$unitpfx"
(
  export WINEPREFIX=$unitpfx TMPDIR=$(mktemp -d)
  trap 'wineserver -k 2>/dev/null || true' EXIT
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  unset DISPLAY
  cmake --workflow --preset windows
)
rm -rf "$unitpfx"

step "black-box and browser tests"
mapfile -t files < <(find tests/blackbox tests/browser -name '*.test.mjs' 2>/dev/null | sort)
conc=$(( jobs > 4 ? jobs / 2 : 2 ))
status=0
# Each suite's report goes to the terminal and to build/test-reports/, from which the failures of
# all four are repeated at the end, where they are easy to find.
reports=build/test-reports
rm -rf "$reports" && mkdir -p "$reports"
suite() {
  local name=$1; shift
  env "$@" node --test --test-concurrency="$conc" --test-timeout=900000 \
    --test-reporter=tap --test-reporter-destination=stdout \
    --test-reporter=tap --test-reporter-destination="$reports/$name.tap" "${files[@]}" || status=1
}
suite native PONT_TARGET=native

# The same files against the sanitizer builds: a report of ASan, UBSan or TSan fails the test whose
# bridge wrote it. PONT_SLOW scales the tests' time bounds to the slower builds.
step "the same against the AddressSanitizer and UBSan build"
suite asan PONT_TARGET=native PONT_SLOW=3 PONT_BUILD_LINUX=build/linux-asan
step "the same against the ThreadSanitizer build"
suite tsan PONT_TARGET=native PONT_SLOW=6 PONT_BUILD_LINUX=build/linux-tsan

step "the same against TavrinsLightPont.exe under Wine"
suite wine PONT_TARGET=wine

step "failures, and each suite's count"
# Each failing test's report: its "not ok" line, the indented block and the notes that follow it.
for f in "$reports"/*.tap; do
  awk -v suite="$(basename "$f" .tap)" '
    /^not ok / { show = 1; print "[" suite "] " $0; next }
    /^# (tests|suites|pass|fail|cancelled|skipped|todo|duration_ms) / {
      show = 0; if ($2 == "pass" || $2 == "fail" || $2 == "skipped") count = count " " $2 " " $3; next }
    show && (/^  / || (/^# / && !/^# Subtest:/)) { print; next }
    { show = 0 }
    END { print suite ":" count }' "$f"
done
exit $status
