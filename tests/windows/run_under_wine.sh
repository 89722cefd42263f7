#!/bin/bash
# Runs a Windows program under Wine in a Wine prefix of its own, made in a
# temporary folder and removed afterwards, so no test reads or leaves state
# in anybody's ~/.wine.  Exit status: the program's; 77 (skipped) when Wine
# is not installed.
#
#   run_under_wine.sh PROGRAM.exe [ARGUMENTS...]
#
# WINE may name the Wine loader; by default wine64 and wine are looked for on
# PATH and in /usr/lib/wine (where Debian's wine64 package puts them).
set -u

find_wine() {
  if [[ -n "${WINE:-}" ]]; then echo "$WINE"; return; fi
  local candidate
  for candidate in wine64 wine /usr/lib/wine/wine64 /usr/lib/wine/wine; do
    if command -v "$candidate" >/dev/null 2>&1; then command -v "$candidate"; return; fi
  done
}

wine_loader=$(find_wine)
if [[ -z "$wine_loader" ]]; then
  echo "SKIP: Wine is not installed" >&2
  exit 77
fi

wine_server=$(dirname "$wine_loader")/wineserver
[[ -x "$wine_server" ]] || wine_server=wineserver

prefix=$(mktemp -d "${TMPDIR:-/tmp}/quarvex-wine.XXXXXX")
cleanup() {
  # The prefix's wineserver ends on its own once its programs have; asking
  # it to end now lets the folder go at once.
  WINEPREFIX="$prefix" "$wine_server" -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No desktop integration, no Mono or Gecko installers in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
# Making the prefix prints Wine's own notes; they are no part of the output.
"$wine_loader" wineboot --init >/dev/null 2>&1
"$wine_loader" "$@"
