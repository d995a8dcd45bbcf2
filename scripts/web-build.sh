#!/bin/sh
# Builds the browser version into build-web/: the lesson and the browser
# console compiled to WebAssembly with Debian's emscripten, the page, its
# manifest, icon and service worker, and xterm from web/node_modules (npm ci).
# Nothing is fetched at run time.
# Usage: sh scripts/web-build.sh [OUT_DIR [EXTRA_EM++_ARGS...]]
# (the tests build a variant with extra sources into another folder)
set -eu
cd "$(dirname "$0")/.."
out=${1:-build-web}
[ $# -gt 0 ] && shift

sh scripts/install-deps.sh web

# npm ci only when the lock file changed since the last install.
if [ ! -f web/node_modules/.package-lock.json ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
fi

mkdir -p "$out"
rm -rf "${out:?}"/*  # only what this build makes: the folder is published as it is

# em++'s tools run under node and look for their modules there.
export NODE_PATH=/usr/share/nodejs
em++ -std=c++17 -Os -Wall -Wextra -Wpedantic \
  src/Velmorast.cpp src/console.cpp src/console_web.cpp \
  -o "$out/velmorast.js" \
  -sENVIRONMENT=worker \
  -sASYNCIFY -sASYNCIFY_IMPORTS="['attendi_byte']" -sASYNCIFY_STACK_SIZE=65536 \
  -sINVOKE_RUN=0 -sEXPORTED_FUNCTIONS="['_main']" -sEXPORTED_RUNTIME_METHODS="['ccall']" \
  -sFILESYSTEM=0 \
  --pre-js web/tty.js --pre-js web/worker.js "$@"

cp web/node_modules/@xterm/xterm/lib/xterm.js web/node_modules/@xterm/xterm/css/xterm.css "$out/"
node web/pagina.js web/index.html src/Velmorast.cpp > "$out/index.html"
cp web/manifest.webmanifest "$out/"
node web/icona.js "$out"
# Last: the service worker's cache is named after every file above.
node web/versione.js "$out"
echo "web: built $out/ ($(ls "$out" | tr '\n' ' '))"
