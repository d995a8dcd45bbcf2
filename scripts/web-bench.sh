#!/bin/sh
# Figures for the browser version, in headless Chromium and Firefox ESR:
# download sizes, bytes on the wire, and the time from page load to the first
# prompt (median of 10; a slow line in Chromium). Prints them; checks nothing.
set -eu
cd "$(dirname "$0")/.."
sh scripts/web-build.sh
node tests/web/bench.js build-web 10
