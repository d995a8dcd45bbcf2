#!/bin/sh
# Figures for the browser version, in headless Chromium and Firefox ESR:
# download sizes, bytes on the wire, the time from page load to the first
# prompt (median of 10; a slow line in Chromium) and from Enter to the last
# row of a 99-row table; for the Laboratorio, «Ferma» while a program floods
# the terminal, and its first use (download, time to ready), «Esegui» to the
# first output and the tab's memory; the student's programs at run time
# (10,000 new[]/delete[], writes tracked) and its compiler (all but
# <regex>, which takes a minute alone). Prints them; checks nothing.
set -eu
cd "$(dirname "$0")/.."
sh scripts/web-build.sh
node tests/web/bench.js build-web 10
node tests/web/bench-memory.js build-web 10
node tests/web/bench-lab-stop.js build-web 10
node tests/web/bench-laboratorio.js build-web 10 3
node tests/web/bench-lab-run.js build-web 5
node tests/web/bench-lab-compile.js build-web 3 1,2,3,5
