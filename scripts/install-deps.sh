#!/bin/sh
# Installs the Debian packages that a group of tasks needs, when they are missing.
# Usage: sh scripts/install-deps.sh GROUP...
#   (groups: test, bench, gates, package, package-check, diffoscope, windows, web;
#   web has llvm for llvm-dwarfdump, which reads the lesson's debug information)
# Elsewhere than Debian/Ubuntu, or without the rights to install, it stops
# with one line naming what is missing; on macOS, the Homebrew packages.
set -eu

packages=""
for group in "$@"; do
  case "$group" in
    test) packages="$packages cmake make g++ pkg-config libgtest-dev libvterm-dev" ;;
    package) packages="$packages cmake make g++ dpkg-dev file groff-base man-db" ;;
    package-check) packages="$packages lintian devscripts" ;;  # devscripts: hardening-check
    bench) packages="$packages strace" ;;
    diffoscope) packages="$packages diffoscope" ;;  # only when two packages differ
    gates) packages="$packages valgrind clang clang-tidy clang-format cppcheck libc++-dev libc++abi-dev g++-mingw-w64-x86-64" ;;
    windows) packages="$packages cmake make g++-mingw-w64-x86-64 wine64" ;;
    web) packages="$packages emscripten llvm nodejs chromium firefox-esr fonts-dejavu-core $(command -v npm >/dev/null 2>&1 || echo npm)" ;;
    *) echo "install-deps.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done

if ! command -v dpkg-query >/dev/null 2>&1; then
  # Not Debian: only say what is missing. The tests need CMake, pkg-config,
  # GoogleTest and libvterm (on macOS from Homebrew); the other groups
  # (strace, valgrind, the Debian package, the Windows cross-build) are set
  # up for Debian only.
  for group in "$@"; do
    case "$group" in
      test)
        if ! command -v cmake >/dev/null 2>&1 || ! command -v pkg-config >/dev/null 2>&1 ||
          ! pkg-config --exists vterm gtest; then
          echo "missing: CMake, pkg-config, GoogleTest or libvterm (on macOS: brew install cmake pkg-config googletest libvterm)" >&2
          exit 1
        fi ;;
      *) echo "install-deps.sh: the group '$group' needs Debian's packages (apt-get)" >&2; exit 1 ;;
    esac
  done
  exit 0
fi

missing=""
for p in $packages; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing="$missing $p"
done
[ -n "$missing" ] || exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo="sudo -n"
else
  echo "missing Debian packages:$missing (install them with: sudo apt-get install$missing)" >&2
  exit 1
fi

echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q >/dev/null
# shellcheck disable=SC2086
$sudo apt-get install -y -q $missing >/dev/null
