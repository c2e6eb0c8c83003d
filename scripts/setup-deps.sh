#!/usr/bin/env bash
# Installs everything the build and the tests need, from Debian's packages and the npm registry.
# Idempotent: packages already present are skipped, and `npm ci` only runs when the lock file changed.
set -euo pipefail
cd "$(dirname "$0")/.."

need_root() { [ "$(id -u)" -eq 0 ] || { echo "setup-deps: run as root (apt-get)" >&2; exit 1; }; }

PKGS=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libboost1.81-dev nlohmann-json3-dev libcurl4-openssl-dev libidn2-dev
  libgtest-dev libgmock-dev googletest
  g++-mingw-w64-x86-64-posix
  wine64 wine xvfb xauth xdotool x11-utils
  iproute2 util-linux procps psmisc curl openssl
  chromium
  ola tshark tinyproxy
  wrk linux-perf
  clang libclang-rt-14-dev clang-format-14
)
# Only the test command needs the test peers; `--build-only` keeps the run command light.
if [ "${1:-}" = "--build-only" ]; then
  PKGS=(build-essential cmake ninja-build pkg-config ca-certificates libboost1.81-dev nlohmann-json3-dev
        libcurl4-openssl-dev libidn2-dev libgtest-dev libgmock-dev googletest xdg-utils)
fi
command -v node >/dev/null 2>&1 || PKGS+=(nodejs npm)

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  need_root
  export DEBIAN_FRONTEND=noninteractive
  echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The packaged daemons must not run on the machine's real interfaces: the tests start their own.
for svc in olad tinyproxy; do
  if command -v systemctl >/dev/null 2>&1; then systemctl disable --now "$svc" >/dev/null 2>&1 || true; fi
  if [ -x "/etc/init.d/$svc" ]; then "/etc/init.d/$svc" stop >/dev/null 2>&1 || true; fi
done

if [ "${1:-}" != "--build-only" ] && [ -f package-lock.json ]; then
  stamp=node_modules/.lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
    npm ci --no-audit --no-fund --loglevel=error
    cp package-lock.json "$stamp"
  fi
fi
