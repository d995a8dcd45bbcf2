#!/bin/sh
# The Windows build, tested from Linux.
#  1. A configure as on Windows itself (not cross-compiling, none of the
#     tests' libraries): the program builds, ctest has nothing to run, there
#     is no manual page nor DEB, and the sanitizers' option is refused.
#  2. velmorast.exe, cross-compiled with MinGW-w64, runs under wine every test
#     that can run against a Windows program:
#     - with stdin and stdout pipes (no console at all): every transcript test,
#       the random streams, failed output and input left in a file; then, from
#       a terminal, stdin a pipe, a file or NUL and stdout a file. COMSPEC
#       names a cmd whose cls writes a form feed where the output is no
#       console, as Windows' own does (wine's writes nothing, which would hide
#       a clearing of a file);
#     - in wine's console, drawn in the tests' pseudo-terminal, on code page
#       850 (an Italian Windows console): the screen and key tests;
#     - on code page 1252 the keys again (there _getch gives ÿ as -1), and on
#       1252, 932 and 65001 the count of the characters typed;
#     - the keys of those runs, each checked to reach _getch as the Windows
#       console sends it;
#     - key events written into the console as a keyboard makes them
#       (send_keys.exe, WriteConsoleInputW): à, Ó and katakana at the
#       question on 1252, 850, 932 and 65001, keys without a character,
#       Ctrl-C at the question and at the prompt; and a half-done write.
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

# A prefix of its own, made before the tests: the first start is slow.
prefix=$(mktemp -d)
export WINEPREFIX="$prefix/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Debian's wine64 comes without wine's preloader, which keeps free the fixed
# addresses that every Windows process needs; with the addresses randomized,
# the loader's heap lands on that of the shared user data about once in a few
# thousand starts, and the program never starts ("failed to map the shared
# user data", exit status 1). Without the randomization the heap stays far
# below it. Every wine process of this run, and the wineserver, inherits it.
wine="setarch -R /usr/lib/wine/wine64"
cleanup() {
  exec 9>&- || true
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT
timeout 300 $wine wineboot -i >/dev/null 2>&1 </dev/null || true
# One wine program runs all along (until this script closes its input), so
# wine's services stay up between the tests: started by a test's program,
# they would keep its output pipe open for seconds after it ended.
mkfifo "$prefix/keep"
$wine cmd <"$prefix/keep" >/dev/null 2>&1 &
exec 9>"$prefix/keep"

# velmorast_tests: the suite of every system; velmorast_wine_tests: what
# only the Windows console does, and the keys' codes.
failed=0
session() { # NAME TESTS COMMAND FILTER [NAME=VALUE...]
  name=$1 tests=$2 command=$3 filter=$4
  shift 4
  echo "== wine: $name"
  env "$@" VELMORAST_COMMAND="$command" timeout 1800 "$build/tests/$tests" --gtest_brief=1 \
    --gtest_filter="$filter" </dev/null || failed=1
}

# Left out everywhere, with the reason:
#  - the array's allocation made to fail: LD_PRELOAD does not reach a Windows
#    program;
#  - what only POSIX has: signals and job control (Signals.*, UnderAShell.*, UnderBash.*,
#    EveryEndingSignal/*), the terminal's flow control, file size limit and
#    SIGPIPE (Output.*; on Windows a reader gone is a failed write, reported
#    with status 1, as a full disk is), O_NONBLOCK (Input.NonBlockingPipe*)
#    and TERM (DumbTerminal.*), hang-ups and terminal modes (the other Input.*).
session "stdin and stdout pipes, no console; redirected from a terminal" velmorast_tests \
  "$wine cmd /c set COMSPEC=$cls&& $exe" \
  'Transcript.*:Lines/*:TooLarge/*:InvalidCharacters/*:Property.*:Redirected/*:Files/*:Outputs/*-*NoMemory*:*BrokenPipe*'

# Left out of the console runs, with the reason:
#  - the terminal's settings tests (Settings.*, Endings/*) and the exact bytes
#    on the terminal (ScreenBytes.*): there they are wine's console's, not the
#    program's;
#  - Ctrl-D at the prompt: on Windows it is a character like any other (its
#    counterpart, Ctrl-Z and Enter, stops wine itself on a terminal);
#  - keys that wine's terminal console swallows: F1-F12 (with Shift too) and
#    a lone Esc; and the keypad in application mode, whose ESC O s wine splits
#    into O and s, where a Windows console sends the key's codes;
#  - Alt+letter, which _getch reports as the letter (WindowsConsole.* shows it).
console_skip='Settings.*:Endings/*:ScreenBytes.*:*NoMemory*:Screen.CtrlD*'
key_skip='Keys/IgnoredKey.*/F*:*/ShiftF4:*/Escape:Keys.EscapeAlone*:*/KeypadInApplicationMode:*/AltS:*/AltN:*/AltUpperS'
console="VELMORAST_OWN_CONSOLE=1"
on850="$wine cmd /c chcp 850 >NUL && $exe"
session "console, code page 850" velmorast_tests "$on850" \
  "Screen.*:Keys.*:Keys/*:WindowsCodes/*:Characters/*:Input.NonBlockingTerminal*-$console_skip:$key_skip" \
  $console
session "console, code page 850: only there" velmorast_wine_tests "$on850" '*' \
  $console VELMORAST_KEY_CODES="$wine $codes" VELMORAST_SEND_KEYS="$wine $send_keys $exe"
session "console, code page 1252" velmorast_tests "$wine cmd /c chcp 1252 >NUL && $exe" \
  "Keys/*:WindowsCodes/*:Characters/*-$key_skip" $console
for page in 932 65001; do
  session "console, code page $page" velmorast_tests "$wine cmd /c chcp $page >NUL && $exe" \
    'Characters/*' $console
done

[ "$failed" -eq 0 ] || { echo "windows-tests.sh: some tests failed under wine" >&2; exit 1; }
echo "windows-tests.sh: all the wine sessions passed"
