#!/bin/sh
# The quality gates that CI runs after `make test`; each fails on any finding.
# Usage: sh scripts/gates.sh   (from the top of the repository)
set -eu
sh scripts/install-deps.sh test gates
jobs=$(nproc 2>/dev/null || echo 2)
# The suites wait more than they compute (see the Makefile's TEST_JOBS);
# under the sanitizers they compute more, and two per core is as fast.
test_jobs=${TEST_JOBS:-$((jobs * 3))}
sanitize_jobs=$((jobs * 2))

# Each step's name, and the time the one before it took.
step_started=""
step_name=""
step() {
  now=$(date +%s)
  [ -z "$step_started" ] || printf '== %s: %d s\n' "$step_name" $((now - step_started))
  step_started=$now step_name=$*
  printf '\n== %s\n' "$*"
}

# clang-tidy, findings only: it also counts, on its standard error, the
# warnings it found in system headers and was told to leave out
# ("67014 warnings generated."), which are none of ours.
tidy() {
  tidy_log=$(mktemp)
  tidy_status=0
  clang-tidy --quiet "$@" >"$tidy_log" 2>&1 || tidy_status=$?
  grep -Ev '^[0-9]+ warnings? generated\.$' "$tidy_log" || true
  rm -f "$tidy_log"
  return "$tidy_status"
}

step "tests with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVELMORAST_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
(cd build-sanitize && ctest --output-on-failure -j "$sanitize_jobs" --timeout 300 --output-junit junit.xml)

# g++: build/ itself, the build that `make test` made and tested, with warnings
# as errors (as `make test` configures it under CI; nothing is rebuilt then).
step "warnings as errors: g++ (build/)"
cmake -S . -B build -DVELMORAST_TESTS=ON -DVELMORAST_WERROR=ON >/dev/null
cmake --build build -j "$jobs"

# clang++: its warnings come from the front end, so an unoptimised build
# finds all of them, in a third of the time; clang-tidy reads its commands.
step "warnings as errors: clang++"
cmake -S . -B build-werror-clang++ -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DVELMORAST_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build build-werror-clang++ -j "$jobs"

# The program's own files are C++11, as the compilers of school IDEs (Dev-C++'s
# TDM-GCC 4.9.2, Code::Blocks) take them; MinGW with the Windows headers of
# Windows XP/Server 2003 (_WIN32_WINNT 0x0502), the default of MinGW-w64
# before 8, as in Code::Blocks 20.03.
for compiler in g++ clang++ x86_64-w64-mingw32-g++; do
  step "C++11, pedantic, warnings as errors: $compiler"
  out="build-cxx11-$compiler"
  mkdir -p "$out"
  defines=""
  [ "$compiler" = x86_64-w64-mingw32-g++ ] && defines="-D_WIN32_WINNT=0x0502"
  # shellcheck disable=SC2086
  "$compiler" -std=c++11 -pedantic -Wall -Wextra -Werror $defines src/*.cpp -o "$out/velmorast"
done

step "libc++: the program built with clang++ and libc++, under the pipe and terminal suites"
cmake -S . -B build-libcxx -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
  -DVELMORAST_TESTS=OFF -DVELMORAST_WERROR=ON >/dev/null
cmake --build build-libcxx -j "$jobs" --target velmorast
if ! ldd build-libcxx/velmorast | grep -q 'libc++\.so'; then
  echo "gates.sh: build-libcxx/velmorast is not linked with libc++" >&2
  exit 1
fi
# The suites stay built as they are (build/); they run this program, each
# test in a process of its own, as ctest runs them.
(cd build && VELMORAST_COMMAND="$(pwd)/../build-libcxx/velmorast" \
  ctest --output-on-failure -j "$test_jobs" --timeout 300 --output-junit junit-libcxx.xml)

step "valgrind memcheck over a scripted session"
long_line=$(printf '%05000d' 0)
printf '5\ns99\nsabc\n1a\n%s\n\xc3\xa8\n\n\x1b[As7\ns0\nS99\nn' "$long_line" >build/session.txt
valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect,possible \
  --errors-for-leak-kinds=definite,indirect,possible \
  build/velmorast <build/session.txt >/dev/null

step "clang-tidy"
# The lesson shows on purpose what these checks forbid: a raw new[]/delete[],
# element access as *(p + i), and rand/srand seeded with the time.
lesson_checks='-cppcoreguidelines-owning-memory,-cppcoreguidelines-pro-bounds-pointer-arithmetic,-cert-msc30-c,-cert-msc50-cpp,-cert-msc32-c,-cert-msc51-cpp'
tidy -p build-werror-clang++ src/console.cpp src/console_posix.cpp
tidy -p build-werror-clang++ --checks="$lesson_checks" src/Velmorast.cpp
# The page's console and watcher are built only for WebAssembly (em++ and
# the Laboratorio's clang): read here as each build sees them, with this
# system's headers. The watcher is an allocator (malloc, free, a block's end
# by pointer arithmetic) and names the toolchain's own symbols (__wrap_rand,
# __stack_low, __sanitizer_cov_trace_pc).
page_checks='-cppcoreguidelines-owning-memory,-cppcoreguidelines-pro-bounds-pointer-arithmetic,-bugprone-reserved-identifier,-cert-dcl37-c,-cert-dcl51-cpp'
# The Laboratorio's clang compiles them without exceptions (its libc++abi
# has none), so the watcher there replaces operator new as well as delete.
for build in -D__EMSCRIPTEN__ '-D__wasi__ -fno-exceptions'; do
  # shellcheck disable=SC2086  # the build's flags, word by word
  tidy --checks="$page_checks" src/console_pagina.cpp src/osservatore_pagina.cpp -- -std=c++17 $build -Isrc
done

step "cppcheck"
cppcheck --quiet --error-exitcode=1 --inline-suppr --std=c++17 \
  --enable=warning,style,performance,portability src/

step "clang-format"
clang-format --dry-run --Werror src/*.cpp src/*.h tests/*.cpp tests/*.h

step "all gates passed"
