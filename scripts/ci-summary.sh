#!/bin/sh
# Prints the slowest test cases of every suite that left a JUnit file
# (build*/junit*.xml: ctest, the wine sessions, the page tests' node:test).
# Usage: sh scripts/ci-summary.sh [COUNT]   (from the top of the repository)
set -eu
count=${1:-5}
files=$(ls build*/junit*.xml 2>/dev/null || true)
[ -n "$files" ] || { echo "no JUnit files in build*/"; exit 0; }
# shellcheck disable=SC2086
awk '
  function attr(line, key,   rest) {
    if (!match(line, " " key "=\"[^\"]*\"")) return ""
    rest = substr(line, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
    return rest
  }
  # node:test nests its cases in a testsuite per describe(), with the
  # classname "test"; ctest and GoogleTest give the suite as the classname.
  /<testsuite / { outer = attr($0, "name") }
  /<testcase / {
    name = attr($0, "name"); time = attr($0, "time"); suite = attr($0, "classname")
    if (suite == "test") suite = outer
    if (suite != "" && index(name, suite) != 1) name = suite "." name
    if (time == "") next
    printf "%9.2f s  %s: %s\n", time, FILENAME, name
  }' $files | sort -rn | head -n "$count"
