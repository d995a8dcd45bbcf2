#!/bin/sh
# CI for installing: into temporary prefixes (cmake --install --strip, make
# install with PREFIX, make install with DESTDIR), each a stripped Release
# build with the gzip'd manual page; the page linted and found by man; the
# installed program run through a scripted session. The Debian package has
# its own check, scripts/package-check.sh.
set -eu
sh scripts/install-deps.sh package
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

step() { printf '\n== %s\n' "$*"; }
fail() { echo "install-check: $*" >&2; exit 1; }

step "make install PREFIX=..., make install DESTDIR=..., cmake --install --strip"
make --no-print-directory install PREFIX="$work/make" >/dev/null
make --no-print-directory install DESTDIR="$work/dest" >/dev/null
cmake --install build-release --prefix "$work/cmake" --strip >/dev/null
for prefix in "$work/make" "$work/dest/usr/local" "$work/cmake"; do
  program=$prefix/bin/velmorast
  [ -x "$program" ] || fail "no $program"
  [ -f "$prefix/share/man/man1/velmorast.1.gz" ] || fail "no $prefix/share/man/man1/velmorast.1.gz"
  file "$program" | grep -q ', stripped' || fail "$program is not stripped: $(file -b "$program")"
  sections=$(readelf -S -W "$program")
  for section in .comment .note .debug_info; do
    ! echo "$sections" | grep -q " \\$section " || fail "$program still has the section $section"
  done
done
find "$work/cmake" -type f | sed "s|$work/cmake/||"
grep -q -- '-O3 -DNDEBUG' build-release/CMakeFiles/velmorast.dir/flags.make ||
  fail "the installed program is not a Release build"

step "the manual page: lint and man velmorast"
lint=$(gzip -dc "$work/cmake/share/man/man1/velmorast.1.gz" | groff -man -ww -z 2>&1)
[ -z "$lint" ] || fail "groff -man -ww -z: $lint"
MANPATH="$work/cmake/share/man" MANWIDTH=80 man -P cat velmorast >"$work/man.txt" 2>/dev/null ||
  fail "man velmorast does not find the page"
for section in NOME SINTASSI DESCRIZIONE TASTI "INGRESSO E USCITA" "STATO DI USCITA" AMBIENTE; do
  grep -q "^$section" "$work/man.txt" || fail "the manual page has no section $section"
done

step "the installed program through a scripted session"
# As an IDE's console sends it, s comes with its line end; the empty line
# after it is the second try's size, 0.
printf 'abc\n3\ns\n\nS2\nn\n' | "$work/cmake/bin/velmorast" >"$work/session.txt" ||
  fail "the installed program ended with status $?"
grep -q 'dimensione troppo grande, ripeti : ' "$work/session.txt" || fail "no message in the session"
[ "$(grep -c 'vuoi effettuare' "$work/session.txt")" -eq 3 ] || fail "not three tries in the session"
grep -q '\*(p+2)' "$work/session.txt" || fail "no table in the session"
echo "three tries, a rejected line and two tables: as expected"
