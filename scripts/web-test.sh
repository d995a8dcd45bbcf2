#!/bin/sh
# The browser version's tests: builds build-web/ and a variant in which an
# array allocation fails (tests/failing_new.cpp linked in), then runs the
# line discipline's tests under node and the page's in headless Chromium and
# Firefox ESR. Screenshots go to build-web-shots/, out of the published folder.
set -eu
cd "$(dirname "$0")/.."
sh scripts/web-build.sh build-web
sh scripts/web-build.sh build-web-failing-new tests/failing_new.cpp --pre-js tests/web/failing_new_pre.js
node tests/web/run.js build-web build-web-failing-new build-web-shots
