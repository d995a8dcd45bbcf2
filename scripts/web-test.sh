#!/bin/sh
# The browser version's tests: builds build-web/, then runs the line
# discipline's tests under node and the page's in headless Chromium.
set -eu
cd "$(dirname "$0")/.."
sh scripts/web-build.sh
node tests/web/run.js build-web
