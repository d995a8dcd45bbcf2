#!/bin/sh
# Cross-compiles velmorast.exe and runs the screen tests against it under wine,
# inside the tests' pseudo-terminal: wine draws its console there, so the
# tests see what a user of the Windows console sees.
# Usage: sh scripts/windows-tests.sh BUILD_DIR   (the native build with the tests)
set -eu
build=${1:-build}
sh scripts/install-deps.sh windows

cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVELMORAST_WERROR=ON >/dev/null
cmake --build build-windows
exe=$(pwd)/build-windows/velmorast.exe

# A prefix of its own, made before the tests: the first start is slow.
prefix=$(mktemp -d)
trap '/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true; rm -rf "$prefix"' EXIT
export WINEPREFIX="$prefix/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
timeout 300 /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 </dev/null || true
/usr/lib/wine/wineserver -p >/dev/null 2>&1 </dev/null || true

VELMORAST_OWN_CONSOLE=1 VELMORAST_COMMAND="/usr/lib/wine/wine64 $exe" \
  timeout 600 "$build/tests/velmorast_tests" \
  --gtest_filter='Screen.FirstScreen*:Screen.Rejected*:Screen.TableOfFive*:Screen.SizeZero*:Keys.Special*'
