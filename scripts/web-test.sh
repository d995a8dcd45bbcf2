#!/bin/sh
# The browser version's tests: lints the page's JavaScript and the tests
# (eslint), builds build-web/, a variant in which an
# array allocation fails (tests/failing_new.cpp linked in) and one of an
# edited lesson, side by side, then runs the line discipline's and the
# server's tests under node and the page's in headless Chromium and Firefox
# ESR, each case with its time. Screenshots go to build-web-shots/, out of
# the published folder.
set -eu
cd "$(dirname "$0")/.."
sh scripts/web-build.sh --deps
export VELMORAST_WEB_DEPS=ready
# The linter first (web/eslint.config.js): a name used and never imported
# or declared fails here, before minutes of builds.
web/node_modules/.bin/eslint --config web/eslint.config.js web tests/web
echo "web: eslint found nothing over web/ and tests/web/"
# A teacher's edited copy of the lesson, built in a temporary folder: the
# page's marks must follow the lines to where they now are.
edited=$(mktemp -d)
trap 'rm -rf "$edited"' EXIT
node tests/web/edit-lesson.js src/Velmorast.cpp "$edited/Velmorast.cpp"

# The three builds share nothing but their sources: each its own folder and log.
start=$(date +%s)
sh scripts/web-build.sh build-web >"$edited/normal.log" 2>&1 &
normal=$!
sh scripts/web-build.sh build-web-failing-new tests/failing_new.cpp --pre-js tests/web/failing_new_pre.js \
  >"$edited/failing-new.log" 2>&1 &
failing=$!
LEZIONE="$edited/Velmorast.cpp" sh scripts/web-build.sh "$edited/build-web" >"$edited/edited.log" 2>&1 &
lesson=$!
failed=0
for build in normal:$normal failing-new:$failing edited:$lesson; do
  if ! wait "${build#*:}"; then
    failed=1
    echo "web: the ${build%%:*} build failed:"
  fi
  cat "$edited/${build%%:*}.log"
done
[ "$failed" = 0 ] || exit 1
echo "web: three builds side by side in $(($(date +%s) - start)) s"

# Each case's time on the output, and in a JUnit file for .ci/run's summary.
# The browsers side by side, each in a node of its own (a page case waits
# for its events more than it computes: one browser kept about one core of
# two busy); the node-only tests go with the first. Each one's output
# whole, one after the other, once both have ended.
mkdir -p build-web-shots
rm -f build-web-shots/junit*.xml
node_tests=1
pids=""
for engine in ${VELMORAST_BROWSERS:-chromium firefox}; do
  VELMORAST_BROWSERS=$engine VELMORAST_NODE_TESTS=$node_tests \
  VELMORAST_EDITED_LESSON="$edited/Velmorast.cpp" VELMORAST_EDITED_BUILD="$edited/build-web" \
    node --test-reporter=tap --test-reporter-destination=stdout \
    --test-reporter=junit --test-reporter-destination="build-web-shots/junit-$engine.xml" \
    tests/web/run.js build-web build-web-failing-new build-web-shots >"$edited/$engine.tap" 2>&1 &
  pids="$pids $engine:$!"
  node_tests=0
done
failed=0
for run in $pids; do
  wait "${run#*:}" || failed=1
  echo "web: the page in ${run%%:*}:"
  cat "$edited/${run%%:*}.tap"
done
[ "$failed" = 0 ]
