#!/bin/sh
# Builds the browser version into build-web/: the lesson and the browser
# console compiled to WebAssembly with Debian's emscripten, the page, its
# manifest, icon and service worker, and xterm from web/node_modules (npm ci;
# its script goes into the page, its stylesheet beside it).
# Nothing is fetched at run time.
# Usage: sh scripts/web-build.sh [OUT_DIR [EXTRA_EM++_ARGS...]]
#        sh scripts/web-build.sh --deps   (the packages only)
# (the tests build a variant with extra sources into another folder, and
# build side by side: they install the packages once with --deps, then
# VELMORAST_WEB_DEPS=ready makes each build skip them)
set -eu
cd "$(dirname "$0")/.."

if [ "${VELMORAST_WEB_DEPS:-}" != ready ]; then
  sh scripts/install-deps.sh web
  # npm ci only when the lock file changed since the last install.
  if [ ! -f web/node_modules/.package-lock.json ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
    (cd web && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
[ "${1:-}" = --deps ] && exit 0

out=${1:-build-web}
[ $# -gt 0 ] && shift

mkdir -p "$out"
rm -rf "${out:?}"/*  # only what this build makes: the folder is published as it is

# em++'s tools run under node and look for their modules there.
export NODE_PATH=/usr/share/nodejs
# The lesson's source: LEZIONE=path builds another copy of it (the tests
# build an edited one); its includes still come from src/.
lezione=${LEZIONE:-src/Velmorast.cpp}

# -gsource-map: the line table that maps the program's code offsets to lines
# of the lesson, for the page's mark on the line that runs. The map itself is
# not published: web/strumenti/pagina.js puts the lesson's part of it into
# the page, which hands it to the worker.
# The one-caller inlining limit: binaryen would otherwise fold a function
# called once (leggi_riga, operator new[]...) into the lesson's code, and the
# call would carry the console's lines instead of the lesson's.
# --wrap=rand: each element's number passes through the watcher
# (src/osservatore_pagina.cpp), which can pause there (step mode).
# The functions the program imports from its worker (src/console_sistema.h):
# web/lavoro/importazioni.js, imports of module "velmorast". The two that
# suspend the program: attendi_byte (console_pagina.cpp) and attendi_passo
# (osservatore_pagina.cpp).
# ASYNCIFY_IGNORE_INDIRECT: only the functions that reach those two imports
# through direct calls are instrumented (leggi_ingresso, guarda_byte,
# leggi_riga, leggi_tasto, new[], delete[], the wrapped rand, tabella,
# inserisci, main...), not every function that makes an indirect call, such
# as iostream's virtual ones, none of which can suspend: half the code
# less. A new path to a suspending import through a function pointer or a
# virtual call would need ASYNCIFY_ADD; the page tests go through every
# wait (a key, a line, each stop of step mode).
# emmalloc, -Oz and -flto (the system libraries in their LTO build): smaller
# still, with the same addresses for the page to show as the program prints.
# TEXTDECODER=2 and INCOMING_MODULE_JS_API: no fallback for browsers without
# TextDecoder, and only the Module fields the worker sets (web/lavoro/,
# tests/web/failing_new_pre.js).
# The worker's code (web/lavoro/: the worker's messages, the watcher and the
# line discipline it makes), bundled by esbuild into one script.
oggetti=$(mktemp -d)
trap 'rm -rf "$oggetti"' EXIT
web/node_modules/.bin/esbuild web/lavoro/lavoro.js --bundle --format=iife --log-level=warning --outfile="$oggetti/lavoro.js"
# The warnings: src/avvisi.txt, as for every build of the program.
avvisi="-std=c++17 $(grep -v '^#' src/avvisi.txt | tr '\n' ' ')-Isrc"
# The lesson at -O0 with its DWARF: every variable keeps its place in the
# frame, where the watcher reads it (web/strumenti/variabili.js finds the
# places in this object). The console as small as it goes, through LTO
# (without exceptions: it throws none, and the library's throws end the
# program as they do in emscripten's libc++). The watcher's hooks at -O2,
# outside LTO, take no frame of their own: the stack pointer they see is the
# one the lesson's function left, its frame base.
em++ $avvisi -O0 -g -c "$lezione" -o "$oggetti/lezione.o"
em++ $avvisi -Oz -flto -fno-exceptions -g -c src/console.cpp -o "$oggetti/console.o"
em++ $avvisi -Oz -flto -fno-exceptions -g -c src/console_pagina.cpp -o "$oggetti/console_pagina.o"
em++ $avvisi -O2 -g -c src/osservatore_pagina.cpp -o "$oggetti/osservatore_pagina.o"
node web/strumenti/variabili.js "$oggetti/lezione.o" "$lezione" > "$oggetti/variabili.json"
em++ -Oz -flto "$oggetti/lezione.o" "$oggetti/console.o" "$oggetti/console_pagina.o" "$oggetti/osservatore_pagina.o" \
  -o "$out/velmorast.js" \
  -gsource-map --source-map-base ./ -sBINARYEN_EXTRA_PASSES=--one-caller-inline-max-function-size=2 \
  -Wl,--wrap=rand \
  -sENVIRONMENT=worker \
  -sASYNCIFY -sASYNCIFY_IMPORTS="['velmorast.attendi_byte','velmorast.attendi_passo']" -sASYNCIFY_IGNORE_INDIRECT=1 \
  -sASYNCIFY_STACK_SIZE=65536 -sMALLOC=emmalloc \
  -sINVOKE_RUN=0 -sEXPORTED_FUNCTIONS="['_main']" -sEXPORTED_RUNTIME_METHODS="['ccall']" \
  -sFILESYSTEM=0 -sTEXTDECODER=2 \
  -sINCOMING_MODULE_JS_API="['instantiateWasm','onRuntimeInitialized','print','printErr','preRun']" \
  --js-library web/lavoro/importazioni.js \
  --pre-js "$oggetti/lavoro.js" "$@"

node web/strumenti/snellisci.js "$out"
cp web/node_modules/@xterm/xterm/css/xterm.css "$out/"
node web/strumenti/snellisci.js --modulo web/pagina/memoria.js "$out/memoria.js" VelmorastMemoria
node web/strumenti/pagina.js web/pagina/index.html "$lezione" "$out/velmorast.wasm.map" "$oggetti/variabili.json" > "$out/index.html"
# xterm's script inside the page: it arrives with the first response.
node web/strumenti/snellisci.js --terminale "$out"
rm "$out/velmorast.wasm.map"
cp web/pagina/manifest.webmanifest "$out/"
# The Laboratorio (web/laboratorio/): the compiler, its header and the editor.
node web/strumenti/laboratorio.mjs "$out"
node web/strumenti/icona.js "$out"
# Last: the service worker's cache is named after every file above.
node web/strumenti/versione.js "$out"
# Then the compressed copies of the page's files, beside them (sw.js too).
node web/strumenti/snellisci.js --comprimi "$out"
echo "web: built $out/ ($(ls "$out" | tr '\n' ' '))"
