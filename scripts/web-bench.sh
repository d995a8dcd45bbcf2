#!/bin/sh
# Figures for the browser version: download sizes and the time from page
# load to the first prompt (median of 10). Prints them; checks nothing.
set -eu
cd "$(dirname "$0")/.."
sh scripts/web-build.sh
node tests/web/bench.js build-web 10
