#!/bin/sh
# The Windows build, tested from Linux.
#  1. A configure as on Windows itself (not cross-compiling, none of the
#     tests' libraries): the program builds, ctest has nothing to run, there
#     is no manual page nor DEB, and the sanitizers' option is refused.
#  2. velmorast.exe, cross-compiled with MinGW-w64, runs under wine every test
#     that can run against a Windows program:
#     - with stdin and stdout pipes (no console at all): every transcript test,
#       the first random streams, failed output and input left in a file;
#       then, from a terminal, stdin a pipe, a file or NUL and stdout a file.
#       COMSPEC names a cmd whose cls writes a form feed where the output is
#       no console, as Windows' own does (wine's writes nothing, which would
#       hide a clearing of a file);
#     - in wine's console, drawn in the tests' pseudo-terminal, on code page
#       850 (an Italian Windows console): the screen and key tests;
#     - on code page 1252 the keys again (ÿ is 0xFF there), and on 1252, 932
#       and 65001 the count of the characters typed;
#     - the keys of those runs, each checked to reach a Windows program's
#       ReadConsoleInputW as the Windows console sends it;
#     - key events written into the console as a keyboard makes them
#       (send_keys.exe, WriteConsoleInputW): à, Ó and katakana at the
#       question on 1252, 850, 932 and 65001, keys without a character,
#       Alt and the numeric keypad, Ctrl-C at the question and at the prompt,
#       a console left without line input or echo, the screen cleared with
#       no command interpreter; the line end after n, a half-done write, and
#       a reader gone from the output pipe.
# Usage: sh scripts/windows-tests.sh BUILD_DIR   (the native build with the tests)
set -eu
build=${1:-build}
sh scripts/install-deps.sh windows
toolchain=cmake/mingw-w64-x86_64.cmake

native=build-windows-native
rm -rf "$native"
cmake -S . -B "$native" -DCMAKE_TOOLCHAIN_FILE=$toolchain -DCMAKE_CROSSCOMPILING=OFF >/dev/null
cmake --build "$native" >/dev/null
if ! (cd "$native" && ctest) >"$native/ctest.log" 2>&1 || ! grep -q "No tests were found" "$native/ctest.log"; then
  cat "$native/ctest.log"
  echo "windows-tests.sh: ctest of a native Windows configure should find nothing to run" >&2
  exit 1
fi
# No manual page and no Debian package there; the sanitizers' option names
# what it needs instead of handing GCC's flags to MinGW.
if [ -e "$native/velmorast.1.gz" ] || ! grep -q 'CPACK_GENERATOR "ZIP"' "$native/CPackConfig.cmake"; then
  echo "windows-tests.sh: a Windows configure should make neither the manual page nor a DEB" >&2
  exit 1
fi
if cmake -S . -B "$native-sanitize" -DCMAKE_TOOLCHAIN_FILE=$toolchain -DVELMORAST_SANITIZE=ON \
  >"$native/sanitize.log" 2>&1 || ! grep -q "VELMORAST_SANITIZE needs GCC or Clang" "$native/sanitize.log"; then
  cat "$native/sanitize.log"
  echo "windows-tests.sh: VELMORAST_SANITIZE with MinGW should stop the configure, saying why" >&2
  exit 1
fi
rm -rf "$native-sanitize"
echo "native Windows configure: builds $native/velmorast.exe with no test dependencies; ctest runs nothing"

cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=$toolchain \
  -DCMAKE_BUILD_TYPE=Release -DVELMORAST_WERROR=ON >/dev/null
cmake --build build-windows
# Helpers of this run only, never part of the program.
for helper in cls_form_feed key_codes send_keys; do
  entry=""
  [ "$helper" = send_keys ] && entry=-municode  # wmain: the keys' characters as UTF-16
  x86_64-w64-mingw32-g++ -std=c++17 -O2 -Wall -Wextra -Werror -static $entry \
    "tests/windows/$helper.cpp" -o "build-windows/$helper.exe"
done
windows_path() { printf 'Z:%s' "$1" | sed 's|/|\\|g'; }
exe=$(windows_path "$(pwd)/build-windows/velmorast.exe")
cls=$(windows_path "$(pwd)/build-windows/cls_form_feed.exe")
codes=$(windows_path "$(pwd)/build-windows/key_codes.exe")
send_keys=$(windows_path "$(pwd)/build-windows/send_keys.exe")

# The sessions run in lanes side by side, each lane in a wine prefix of its
# own: wineserver and wine's services belong to one prefix, so programs of
# two lanes never meet (programs run in parallel in one prefix are what made
# wine flaky). Each prefix is made before its tests: the first start is slow.
prefix=$(mktemp -d)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Debian's wine64 comes without wine's preloader, which keeps free the fixed
# addresses that every Windows process needs; with the addresses randomized,
# the loader's heap lands on that of the shared user data about once in a few
# thousand starts, and the program never starts ("failed to map the shared
# user data", exit status 1). Without the randomization the heap stays far
# below it. Every wine process of this run, and the wineserver, inherits it.
wine="setarch -R /usr/lib/wine/wine64"
cleanup() {
  for lane_prefix in "$prefix"/lane*/wine; do
    if [ -d "$lane_prefix" ]; then
      WINEPREFIX="$lane_prefix" /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
    fi
  done
  rm -rf "$prefix"
}
trap cleanup EXIT

sessions=0
rm -f build-windows/junit-wine-*.xml
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# velmorast_tests: the suite of every system; velmorast_wine_tests: what
# only the Windows console does, and the keys' codes. Every case prints its
# time.
session() { # NAME TESTS COMMAND FILTER [NAME=VALUE...]
  name=$1 tests=$2 command=$3 filter=$4
  shift 4
  echo "== wine: $name"
  started=$(now_ms)
  session_status=0
  sessions=$((sessions + 1))  # counted in each lane's own shell
  # A JUnit file per session too, for .ci/run's list of the slowest cases.
  env "$@" VELMORAST_COMMAND="$command" timeout 1800 "$build/tests/$tests" \
    --gtest_filter="$filter" --gtest_output="xml:build-windows/junit-wine-$lane_number-$sessions.xml" </dev/null ||
    session_status=1
  echo "== wine: $name: $(($(now_ms) - started)) ms$([ "$session_status" -eq 0 ] || echo ", FAILED")"
  return "$session_status"
}

# A lane: a prefix of its own, then its sessions one after the other.
lane() { # NUMBER SESSION...
  lane_number=$1
  export WINEPREFIX="$prefix/lane$1/wine"
  shift
  mkdir -p "$WINEPREFIX"
  timeout 300 $wine wineboot -i >/dev/null 2>&1 </dev/null || true
  # One wine program runs all along (until the lane closes its input), so
  # wine's services stay up between the tests: started by a test's program,
  # they would keep its output pipe open for seconds after it ended.
  mkfifo "$WINEPREFIX/../keep"
  $wine cmd <"$WINEPREFIX/../keep" >/dev/null 2>&1 &
  exec 9>"$WINEPREFIX/../keep"
  lane_status=0
  for s in "$@"; do
    "$s" || lane_status=1
  done
  exec 9>&-
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  return "$lane_status"
}

# Left out everywhere, with the reason:
#  - the array's allocation made to fail: LD_PRELOAD does not reach a Windows
#    program;
#  - what only POSIX has: signals and job control (Signals.*, UnderAShell.*, UnderBash.*,
#    EveryEndingSignal/*), the terminal's flow control, file size limit and
#    SIGPIPE (Output.*; on Windows a reader gone is a failed write, reported
#    with status 1, as a full disk is: WindowsPipes.* shows it), O_NONBLOCK
#    (Input.NonBlockingPipe*) and TERM (DumbTerminal.*), hang-ups and
#    terminal modes (the other Input.*).
pipes() {
  session "stdin and stdout pipes, no console; redirected from a terminal" velmorast_tests \
    "$wine cmd /c set COMSPEC=$cls&& $exe" \
    'Transcript.*:Lines/*:TooLarge/*:InvalidCharacters/*:Redirected/*:Files/*:Outputs/*-*NoMemory*:*BrokenPipe*'
}
# The random streams: the first 200 of the 1,000 that run natively, with the
# sanitizers and with libc++. They reach every Windows path of a pipe (binary
# input, the wait for a key's sequence and for the line end after s or n,
# CR LF, the text written as CR LF): each of the streams' pieces is in at
# least 126 of them, and a Ctrl-Z byte in 3 (WindowsPipes.CtrlZ* has it
# too). The program is started without cmd, which costs wine four times the
# program's own start: it never starts a command interpreter (the cases
# above keep COMSPEC's stand-in, ScreenClearing.* shows it on the console).
streams=200
property() {
  session "stdin and stdout pipes, no console: the first $streams random streams" velmorast_tests \
    "$wine $exe" 'Property.*' VELMORAST_STREAMS=$streams
}

# Left out of the console runs, with the reason:
#  - the terminal's settings tests (Settings.*, Endings/*) and the exact bytes
#    on the terminal (ScreenBytes.*): there they are wine's console's, not the
#    program's;
#  - Ctrl-D at the prompt: on Windows it is a character like any other (its
#    counterpart, Ctrl-Z and Enter, stops wine itself on a terminal);
#  - keys that wine's terminal console swallows: F1-F12 (with Shift too) and
#    a lone Esc; and the keypad in application mode, whose ESC O s wine splits
#    into O and s, where a Windows console sends the key's codes;
#  - Alt+letter, which the Windows console reports as the letter
#    (WindowsConsole.* shows it).
console_skip='Settings.*:Endings/*:ScreenBytes.*:*NoMemory*:Screen.CtrlD*'
key_skip='Keys/IgnoredKey.*/F*:*/ShiftF4:*/Escape:Keys.EscapeAlone*:*/KeypadInApplicationMode:*/AltS:*/AltN:*/AltUpperS'
console="VELMORAST_OWN_CONSOLE=1"
on850="$wine cmd /c chcp 850 >NUL && $exe"
console850() {
  session "console, code page 850" velmorast_tests "$on850" \
    "Screen.*:Keys.*:Keys/*:WindowsCodes/*:Characters/*:Input.NonBlockingTerminal*-$console_skip:$key_skip" \
    $console
}
only_windows() {
  session "console, code page 850: only there" velmorast_wine_tests "$on850" '*' \
    $console VELMORAST_KEY_CODES="$wine $codes" VELMORAST_SEND_KEYS="$wine $send_keys $exe"
}
console1252() {
  session "console, code page 1252" velmorast_tests "$wine cmd /c chcp 1252 >NUL && $exe" \
    "Keys/*:WindowsCodes/*:Characters/*-$key_skip" $console
}
console932() {
  session "console, code page 932" velmorast_tests "$wine cmd /c chcp 932 >NUL && $exe" \
    'Characters/*' $console
}
console65001() {
  session "console, code page 65001" velmorast_tests "$wine cmd /c chcp 65001 >NUL && $exe" \
    'Characters/*' $console
}

# Four lanes of about the same length; each lane's output, with every case's
# time, is printed whole when all have ended.
started_all=$(now_ms)
lane 1 console850 >"$prefix/lane1.log" 2>&1 &
lane1=$!
lane 2 pipes console932 >"$prefix/lane2.log" 2>&1 &
lane2=$!
lane 3 console1252 only_windows >"$prefix/lane3.log" 2>&1 &
lane3=$!
lane 4 property console65001 >"$prefix/lane4.log" 2>&1 &
lane4=$!
failed=0
for pid in $lane1 $lane2 $lane3 $lane4; do
  wait "$pid" || failed=1
done
for n in 1 2 3 4; do
  cat "$prefix/lane$n.log"
done
echo "== wine: each session's time"
grep -h '^== wine: .*: [0-9]* ms' "$prefix"/lane*.log
echo "wine sessions: $(($(now_ms) - started_all)) ms, in four lanes side by side"

[ "$failed" -eq 0 ] || { echo "windows-tests.sh: some tests failed under wine" >&2; exit 1; }
echo "windows-tests.sh: all the wine sessions passed"
