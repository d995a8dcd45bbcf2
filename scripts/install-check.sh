#!/bin/sh
# CI for installing: into a temporary prefix (cmake --install and make
# install), the manual page linted and found by man, the installed program
# run through a scripted session, the Debian package built and listed.
set -eu
sh scripts/install-deps.sh package
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

step() { printf '\n== %s\n' "$*"; }
fail() { echo "install-check: $*" >&2; exit 1; }

step "cmake --install into a temporary prefix"
cmake -S . -B build-install -DVELMORAST_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-install
cmake --install build-install --prefix "$work/cmake"
step "make install PREFIX=..."
make --no-print-directory install BUILD=build-install PREFIX="$work/make" >/dev/null
for prefix in "$work/cmake" "$work/make"; do
  [ -x "$prefix/bin/velmorast" ] || fail "no $prefix/bin/velmorast"
  [ -f "$prefix/share/man/man1/velmorast.1" ] || fail "no $prefix/share/man/man1/velmorast.1"
done
find "$work/cmake" -type f | sed "s|$work/cmake/||"

step "the manual page: lint and man velmorast"
lint=$(groff -man -ww -z "$work/cmake/share/man/man1/velmorast.1" 2>&1)
[ -z "$lint" ] || fail "groff -man -ww -z: $lint"
MANPATH="$work/cmake/share/man" MANWIDTH=80 man -P cat velmorast >"$work/man.txt" 2>/dev/null ||
  fail "man velmorast does not find the page"
for section in NOME SINTASSI DESCRIZIONE TASTI "INGRESSO E USCITA" "STATO DI USCITA" AMBIENTE; do
  grep -q "^$section" "$work/man.txt" || fail "the manual page has no section $section"
done

step "the installed program through a scripted session"
printf 'abc\n3\ns\nS2\nn' | "$work/cmake/bin/velmorast" >"$work/session.txt" ||
  fail "the installed program ended with status $?"
grep -q 'dimensione troppo grande, ripeti : ' "$work/session.txt" || fail "no message in the session"
[ "$(grep -c 'vuoi effettuare' "$work/session.txt")" -eq 3 ] || fail "not three tries in the session"
grep -q '\*(p+2)' "$work/session.txt" || fail "no table in the session"
echo "three tries, a rejected line and two tables: as expected"

step "the Debian package"
make --no-print-directory package >/dev/null
deb=$(ls build-package/velmorast_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
dpkg-deb --contents "$deb" | grep -q '\./usr/bin/velmorast$' || fail "no program in $deb"
dpkg-deb --contents "$deb" | grep -q '\./usr/share/man/man1/velmorast\.1' || fail "no manual page in $deb"
dpkg-deb --field "$deb" Depends | grep -q libc6 || fail "no dependencies found by shlibdeps"
