#!/usr/bin/env bash
# Builds both targets and runs every test: unit tests (native, sanitizers, and the Windows build
# under Wine), then the black-box and browser tests against the native bridge, against its ASan/UBSan
# and TSan builds, and against the .exe under Wine. Installs what it needs first. Run as root
# (network namespaces, apt).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup-deps.sh

export PONT_WERROR=ON
export CTEST_OUTPUT_ON_FAILURE=1
jobs=$(nproc)

step() { printf '\n=== %s\n' "$*"; }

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

step "black-box and browser tests"
mapfile -t files < <(find tests/blackbox tests/browser -name '*.test.mjs' 2>/dev/null | sort)
conc=$(( jobs > 4 ? jobs / 2 : 2 ))
status=0
PONT_TARGET=native node --test --test-concurrency="$conc" --test-timeout=900000 "${files[@]}" || status=1

# The same files against the sanitizer builds: a report of ASan, UBSan or TSan fails the test whose
# bridge wrote it. PONT_SLOW scales the tests' time bounds to the slower builds.
step "the same against the AddressSanitizer and UBSan build"
PONT_TARGET=native PONT_SLOW=3 PONT_BUILD_LINUX=build/linux-asan \
  node --test --test-concurrency="$conc" --test-timeout=900000 "${files[@]}" || status=1
step "the same against the ThreadSanitizer build"
PONT_TARGET=native PONT_SLOW=6 PONT_BUILD_LINUX=build/linux-tsan \
  node --test --test-concurrency="$conc" --test-timeout=900000 "${files[@]}" || status=1

step "the same against TavrinsLightPont.exe under Wine"
PONT_TARGET=wine node --test --test-concurrency="$conc" --test-timeout=900000 "${files[@]}" || status=1
exit $status
