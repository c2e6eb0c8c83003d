#!/usr/bin/env bash
# Makes the Wine prefix that black-box tests copy for each test file (wineboot takes seconds, a copy
# a fraction of one). Idempotent: an existing template is kept.
set -euo pipefail
cd "$(dirname "$0")/.."
TEMPLATE=${PONT_WINE_TEMPLATE:-$PWD/build/wine-template}
[ -f "$TEMPLATE/system.reg" ] && [ -f "$TEMPLATE/.pont-ready" ] && exit 0
rm -rf "$TEMPLATE"
work=$(mktemp -d)
trap 'WINEPREFIX="$TEMPLATE" TMPDIR="$work/tmp" wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/home/Desktop" "$work/tmp" "$(dirname "$TEMPLATE")"
export HOME="$work/home" WINEPREFIX="$TEMPLATE" WINEDEBUG=-all WINEARCH=win64 TMPDIR="$work/tmp"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY
wineboot -i >/dev/null 2>&1 </dev/null
# Message boxes under Xvfb without a window manager: unmanaged windows close at once.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 </dev/null
wineserver -w
# The profile's Desktop, Documents... link into this script's temporary HOME: make them real folders.
for link in "$TEMPLATE"/drive_c/users/*/*; do
  if [ -L "$link" ]; then rm "$link"; mkdir "$link"; fi
done
touch "$TEMPLATE/.pont-ready"
