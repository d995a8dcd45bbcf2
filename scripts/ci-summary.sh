#!/bin/sh
# Prints the slowest test cases of every suite that left a JUnit file
# (build*/junit*.xml: ctest, the wine sessions, the page tests).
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
  /<testcase / {
    name = attr($0, "name"); time = attr($0, "time"); suite = attr($0, "classname")
    if (suite != "" && index(name, suite) != 1) name = suite "." name
    if (time == "") next
    printf "%9.2f s  %s: %s\n", time, FILENAME, name
  }' $files | sort -rn | head -n "$count"
