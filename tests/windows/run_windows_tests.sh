#!/bin/bash
# The Windows build and its tests, from a Debian machine: installs the
# cross-compiler and Wine when they are missing, cross-builds into
# WINDOWS_BUILD_DIR, and runs the unit tests under Wine and the end-to-end
# comparison with the Linux build in LINUX_BUILD_DIR (which must already
# hold quarvex-cli and recorder-sim).
#
#   tests/windows/run_windows_tests.sh LINUX_BUILD_DIR [WINDOWS_BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."

[ $# -ge 1 ] || { echo "usage: $0 LINUX_BUILD_DIR [WINDOWS_BUILD_DIR]" >&2; exit 2; }
LINUX_BUILD=$(cd "$1" && pwd)
WINDOWS_BUILD=${2:-build-windows}

PACKAGES=(g++-mingw-w64-x86-64 mingw-w64-x86-64-dev wine64 googletest)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    "${missing[@]}"
fi

start=$(date +%s)
cmake -S . -B "$WINDOWS_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DQUARVEX_BUILD_WINDOW=OFF \
  -DQUARVEX_WERROR=ON -DQUARVEX_LINUX_BUILD_DIR="$LINUX_BUILD" >/dev/null
cmake --build "$WINDOWS_BUILD"
built=$(date +%s)
ctest --test-dir "$WINDOWS_BUILD" --output-on-failure --timeout 300 -j "$(nproc)"
echo "Windows part: cross-build $((built - start)) s, tests under Wine $(($(date +%s) - built)) s."
