#!/usr/bin/env bash
# Makes the Wine prefix that black-box tests copy for each test file (wineboot takes seconds, a copy
# a fraction of one). Idempotent: an existing template made by the same Wine is kept.
set -euo pipefail
cd "$(dirname "$0")/.."
TEMPLATE=${PONT_WINE_TEMPLATE:-$PWD/build/wine-template}
# Made by this version of Wine, or made again (a newer Wine would otherwise update each copy).
version=$(wine --version 2>/dev/null)
[ -f "$TEMPLATE/system.reg" ] && [ "$(cat "$TEMPLATE/.pont-ready" 2>/dev/null)" = "$version" ] && exit 0
rm -rf "$TEMPLATE"
work=$(mktemp -d)
trap 'WINEPREFIX="$TEMPLATE" TMPDIR="$work/tmp" wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/home/Desktop" "$work/tmp" "$(dirname "$TEMPLATE")"
export HOME="$work/home" WINEPREFIX="$TEMPLATE" WINEDEBUG=-all WINEARCH=win64 TMPDIR="$work/tmp"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY
# Wine's output goes to a log, shown only when a step fails, with the free space: a full disk is
# the usual cause (wineboot then exits 53, Wine's "DLL not found" status).
log=$work/wine.log
fail() {
  echo "wine-template: $1 failed (exit $2); the end of Wine's output:" >&2
  tail -n 30 "$log" >&2 || true
  df -h "$(dirname "$TEMPLATE")" >&2 || true
  rm -rf "$TEMPLATE"
  exit 1
}
wineboot -i >"$log" 2>&1 </dev/null || fail "wineboot -i" $?
# Message boxes under Xvfb without a window manager: unmanaged windows close at once.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >>"$log" 2>&1 </dev/null ||
  fail "wine reg add" $?
wineserver -w
# Nearly all of a prefix's 700 MB are copies of Wine's installed programs and libraries, which Wine
# only reads. Each becomes a link to the installed file it is identical to, so the template and
# every test's copy of it take some 50 MB. (A test replaces such a file by removing the link first.)
# Wine's own update of a prefix would write its files again, through the links: it is turned off.
echo disable >"$TEMPLATE/.update-timestamp"
wineLibs=$(ls -d /usr/lib/*/wine/*-windows /usr/lib/wine/*-windows /usr/lib64/wine/*-windows 2>/dev/null || true)
find "$TEMPLATE/drive_c/windows" -type f \( -name '*.dll' -o -name '*.exe' \) -print0 |
  while IFS= read -r -d '' file; do
    for dir in $wineLibs; do
      installed=$dir/$(basename "$file")
      if [ -f "$installed" ] && cmp -s "$file" "$installed"; then ln -sf "$installed" "$file"; break; fi
    done
  done
# The profile's Desktop, Documents... link into this script's temporary HOME: make them real folders.
for link in "$TEMPLATE"/drive_c/users/*/*; do
  if [ -L "$link" ]; then rm "$link"; mkdir "$link"; fi
done
echo "$version" >"$TEMPLATE/.pont-ready"
