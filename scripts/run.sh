#!/usr/bin/env bash
# Builds the native bridge and runs it: the panel opens on http://127.0.0.1:6460/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh --build-only
cmake --preset linux >/dev/null
cmake --build --preset linux --target TavrinsLightPont
exec ./build/linux/bridge/TavrinsLightPont
