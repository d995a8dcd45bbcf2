#!/bin/sh
# The browser version's tests: builds build-web/, a variant in which an
# array allocation fails (tests/failing_new.cpp linked in) and one of an
# edited lesson, then runs the line discipline's tests under node and the
# page's in headless Chromium and Firefox ESR. Screenshots go to
# build-web-shots/, out of the published folder.
set -eu
cd "$(dirname "$0")/.."
sh scripts/web-build.sh build-web
sh scripts/web-build.sh build-web-failing-new tests/failing_new.cpp --pre-js tests/web/failing_new_pre.js
# A teacher's edited copy of the lesson, built in a temporary folder: the
# page's marks must follow the lines to where they now are.
edited=$(mktemp -d)
trap 'rm -rf "$edited"' EXIT
node tests/web/edit-lesson.js src/Velmorast.cpp "$edited/Velmorast.cpp"
LEZIONE="$edited/Velmorast.cpp" sh scripts/web-build.sh "$edited/build-web"
VELMORAST_EDITED_LESSON="$edited/Velmorast.cpp" VELMORAST_EDITED_BUILD="$edited/build-web" \
  node tests/web/run.js build-web build-web-failing-new build-web-shots
