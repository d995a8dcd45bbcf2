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
# The lesson's source: LEZIONE=path builds another copy of it (the tests
# build an edited one); its includes still come from src/.
lezione=${LEZIONE:-src/Velmorast.cpp}

# -gsource-map: the line table that maps the program's code offsets to lines
# of the lesson, for the page's mark on the line that runs. The map itself is
# not published: web/pagina.js puts the lesson's part of it into the page.
# The one-caller inlining limit: binaryen would otherwise fold a function
# called once (leggi_riga, operator new[]...) into the lesson's code, and the
# call would carry the console's lines instead of the lesson's.
# --wrap=rand: each element's number passes through the browser console,
# which can pause there (step mode).
em++ -std=c++17 -Os -Wall -Wextra -Wpedantic -Isrc \
  "$lezione" src/console.cpp src/console_web.cpp src/memoria_web.cpp \
  -o "$out/velmorast.js" \
  -gsource-map --source-map-base ./ -sBINARYEN_EXTRA_PASSES=--one-caller-inline-max-function-size=2 \
  -Wl,--wrap=rand \
  -sENVIRONMENT=worker \
  -sASYNCIFY -sASYNCIFY_IMPORTS="['attendi_byte','attendi_passo']" -sASYNCIFY_STACK_SIZE=65536 \
  -sINVOKE_RUN=0 -sEXPORTED_FUNCTIONS="['_main']" -sEXPORTED_RUNTIME_METHODS="['ccall']" \
  -sFILESYSTEM=0 \
  --pre-js web/tty.js --pre-js web/worker.js --pre-js web/memoria_lavoro.js "$@"

EMSCRIPTEN_ROOT=$(dirname "$(readlink -f "$(command -v em++)")") node web/snellisci.js "$out"
cp web/node_modules/@xterm/xterm/lib/xterm.js web/node_modules/@xterm/xterm/css/xterm.css web/memoria.js "$out/"
node web/pagina.js web/index.html "$lezione" "$out/velmorast.wasm.map" > "$out/index.html"
rm "$out/velmorast.wasm.map"
cp web/manifest.webmanifest "$out/"
node web/icona.js "$out"
# Last: the service worker's cache is named after every file above.
node web/versione.js "$out"
echo "web: built $out/ ($(ls "$out" | tr '\n' ' '))"
