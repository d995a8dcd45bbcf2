#!/bin/sh
# CI for the Debian package: where its maintainer comes from, then a package
# built and checked: the same bytes from a second build in another folder,
# the dates without git, lintian (no error, no warning, no hardening tag),
# hardening-check, its files and its copyright.
#
# The check package is built in a folder of its own with a maintainer given on
# the command line that says what it is: CI runs in a fresh clone on a machine
# whose git identity may be anyone's or no one's, and a package for users
# (make package, in build-package/) must never carry a made-up address. The
# .invalid domain is reserved for names that can never be real.
set -eu
sh scripts/install-deps.sh package package-check
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

step() { printf '\n== %s\n' "$*"; }
fail() { echo "package-check: $*" >&2; exit 1; }
# A package build's progress (cpack writes it on stderr) shows only when the
# build fails: when nothing is wrong, the check prints no error stream.
quiet_make() {
  "$@" >"$work/make.out" 2>&1 || { cat "$work/make.out" >&2; fail "failed: $*"; }
}

check_maintainer="velmorast package check <package-check@velmorast.invalid>"

step "the maintainer: -DVELMORAST_MAINTAINER, else DEBFULLNAME and DEBEMAIL, else git"
printf '[user]\n\tname = Git Name\n\temail = git@example.org\n' >"$work/gitconfig"
# Only what each case gives: no DEB* variables and no git identity but its own.
clean_env() {
  env -u VELMORAST_MAINTAINER -u DEBFULLNAME -u DEBEMAIL GIT_CONFIG_NOSYSTEM=1 \
    GIT_CONFIG_GLOBAL=/dev/null HOME="$work" "$@"
}
maintainer_case() {  # expected maintainer, then the environment and cmake options of the case
  expected=$1
  shift
  rm -rf "$work/configure"
  clean_env "$@" -S . -B "$work/configure" -DVELMORAST_TESTS=OFF >/dev/null
  grep -qF "set(CPACK_DEBIAN_PACKAGE_MAINTAINER \"$expected\")" "$work/configure/CPackConfig.cmake" ||
    fail "expected maintainer \"$expected\", got: $(grep MAINTAINER "$work/configure/CPackConfig.cmake")"
  echo "maintainer \"$expected\": as expected"
}
maintainer_case "Given <given@example.org>" DEBFULLNAME="Deb Name" DEBEMAIL=deb@example.org \
  GIT_CONFIG_GLOBAL="$work/gitconfig" cmake -DVELMORAST_MAINTAINER="Given <given@example.org>"
maintainer_case "Deb Name <deb@example.org>" DEBFULLNAME="Deb Name" DEBEMAIL=deb@example.org \
  GIT_CONFIG_GLOBAL="$work/gitconfig" cmake
maintainer_case "Git Name <git@example.org>" DEBFULLNAME="Deb Name" GIT_CONFIG_GLOBAL="$work/gitconfig" cmake
if clean_env make --no-print-directory package PACKAGE_BUILD="$work/none" >/dev/null 2>"$work/none.txt"; then
  fail "make package made a package with no maintainer"
fi
ls "$work"/none/*.deb >/dev/null 2>&1 && fail "a package with no maintainer was made"
grep -v '^make: \*\*\*' "$work/none.txt" >"$work/message.txt" || true
[ "$(wc -l <"$work/message.txt")" -eq 1 ] && grep -q 'VELMORAST_MAINTAINER' "$work/message.txt" ||
  fail "with no maintainer make package should stop with one line saying how to set it, not: $(cat "$work/none.txt")"
echo "no maintainer: $(cat "$work/message.txt")"

step "make package: the maintainer given now wins over the one an earlier run left in the cache"
packaged_maintainer() {  # the environment of the run; prints the maintainer of its package
  quiet_make clean_env "$@" make --no-print-directory package PACKAGE_BUILD="$work/again"
  dpkg-deb --field "$(ls "$work"/again/velmorast_*.deb)" Maintainer
}
for run in "VELMORAST_MAINTAINER=First <first@example.org>|First <first@example.org>" \
  "DEBFULLNAME=Deb Name|DEBEMAIL=deb@example.org|Deb Name <deb@example.org>" \
  "VELMORAST_MAINTAINER=Third <third@example.org>|Third <third@example.org>"; do
  expected=${run##*|}
  settings=${run%|*}
  old_ifs=$IFS
  IFS='|'
  # shellcheck disable=SC2086
  got=$(packaged_maintainer $settings)
  IFS=$old_ifs
  [ "$got" = "$expected" ] || fail "make package after an earlier run: expected \"$expected\", got \"$got\""
  echo "$settings: \"$got\""
done

step "the check package"
rm -rf build-package-check
quiet_make make --no-print-directory package PACKAGE_BUILD=build-package-check VELMORAST_MAINTAINER="$check_maintainer"
deb=$(ls build-package-check/velmorast_*.deb)
dpkg-deb --info "$deb"
# Listed once into a file: grep -q on a pipe would close it early, and
# dpkg-deb would report its tar killed by SIGPIPE.
dpkg-deb --contents "$deb" >"$work/contents.txt"
cat "$work/contents.txt"
[ "$(dpkg-deb --field "$deb" Maintainer)" = "$check_maintainer" ] || fail "not the check maintainer in $deb"
case "$(dpkg-deb --field "$deb" Depends)" in
  *libc6*) ;;
  *) fail "no dependencies found by shlibdeps" ;;
esac
for path in ./usr/bin/velmorast ./usr/share/man/man1/velmorast.1.gz \
  ./usr/share/doc/velmorast/copyright ./usr/share/doc/velmorast/changelog.gz; do
  grep -q " $path\$" "$work/contents.txt" || fail "no $path in $deb"
done

step "reproducible: another build in another folder gives the same bytes"
# The second build outside the sources, the first inside them: no path of
# either folder may reach the package. The dates come from the last commit.
quiet_make make --no-print-directory package PACKAGE_BUILD="$work/second" VELMORAST_MAINTAINER="$check_maintainer"
second=$(ls "$work"/second/velmorast_*.deb)
if ! cmp -s "$deb" "$second"; then
  echo "package-check: $deb and $second differ" >&2
  # diffoscope says where; installed only now that it is needed, and the
  # check says what it can without it.
  sh scripts/install-deps.sh diffoscope >&2 || true
  if command -v diffoscope >/dev/null 2>&1; then
    diffoscope "$deb" "$second" >&2 || true
  else
    # Without diffoscope: which member differs, and what the archives list.
    for d in first second; do mkdir -p "$work/ar-$d"; done
    (first=$(pwd)/$deb && cd "$work/ar-first" && ar x "$first")
    (cd "$work/ar-second" && ar x "$second")
    for member in debian-binary control.tar.gz data.tar.gz; do
      cmp "$work/ar-first/$member" "$work/ar-second/$member" >&2 || true
      case "$member" in
        *.tar.gz)
          tar -tvzf "$work/ar-first/$member" >"$work/first.list"
          tar -tvzf "$work/ar-second/$member" >"$work/second.list"
          diff -u "$work/first.list" "$work/second.list" >&2 || true
          ;;
      esac
    done
  fi
  fail "the package is not reproducible"
fi
echo "two builds, two folders: the same $(wc -c <"$deb") bytes ($(sha256sum "$deb" | cut -c1-16))"
epoch=$(git log -1 --format=%ct 2>/dev/null || true)
if [ -n "$epoch" ] && [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  dpkg-deb --fsys-tarfile "$deb" | tar -tv --full-time >"$work/dates.txt"
  want=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
  if grep -v -F " $want " "$work/dates.txt" >&2; then
    fail "files dated otherwise than the last commit ($want, above)"
  fi
  echo "every file dated $want UTC, the last commit's time"
fi

step "without git, the dates come from the changelog"
mkdir "$work/tarball"
cp -R CMakeLists.txt LICENSE cmake doc src "$work/tarball/"
clean_env cmake -S "$work/tarball" -B "$work/tarball-build" -DVELMORAST_TESTS=OFF >/dev/null
changelog_date=$(sed -n 's/^ -- .*  //p' doc/changelog.in | head -n 1)
want=$(date -u -d "$changelog_date" +%s)
grep -qF "set(CPACK_VELMORAST_SOURCE_DATE_EPOCH \"$want\")" "$work/tarball-build/CPackConfig.cmake" ||
  fail "sources without git: expected the changelog's date ($want), got: $(grep SOURCE_DATE "$work/tarball-build/CPackConfig.cmake")"
echo "sources without git: SOURCE_DATE_EPOCH $want, the changelog's $changelog_date"

step "lintian --pedantic"
lintian_status=0
lintian --pedantic --display-info --display-experimental --tag-display-limit 0 --fail-on error,warning "$deb" \
  >"$work/lintian.txt" 2>"$work/lintian.err" || lintian_status=$?
cat "$work/lintian.txt"
grep -v '^running with root privileges is not recommended!$' "$work/lintian.err" >&2 || true
[ "$lintian_status" -eq 0 ] || fail "lintian: an error or a warning (above), or it did not run (status $lintian_status)"
! grep -E 'hardening-|binary-has-unneeded-section' "$work/lintian.txt" >/dev/null ||
  fail "lintian: a hardening tag (above)"
echo "lintian: $(grep -c . "$work/lintian.txt" || true) tags, no error, no warning, no hardening tag"

step "hardening-check"
dpkg-deb --extract "$deb" "$work/root"
# Control-flow protection needs startup files that Debian 12 does not build with it.
hardening-check --nocfprotection "$work/root/usr/bin/velmorast"

step "the copyright file and the licence"
copyright=$work/root/usr/share/doc/velmorast/copyright
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$copyright" ||
  fail "the copyright file is not in the machine-readable format"
grep -q '^Copyright (c) 2026 the velmorast authors$' LICENSE || fail "LICENSE: no copyright line"
grep -q '^Copyright: 2026 the velmorast authors$' "$copyright" || fail "copyright: no copyright line"
# The licence's text in the copyright file, unindented, is the one in LICENSE.
awk '/^License: Expat$/ { start = NR } { line[NR] = $0 } END { for (i = start + 1; i <= NR; i++) print line[i] }' \
  "$copyright" | sed 's/^ //; s/^\.$//' >"$work/from-copyright"
sed -n '/^Permission/,$p' LICENSE >"$work/from-license"
diff -u "$work/from-license" "$work/from-copyright" || fail "the copyright file and LICENSE differ"
echo "MIT (Expat), 2026 the velmorast authors, in LICENSE and in the package"
