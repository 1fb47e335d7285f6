#!/usr/bin/env bash
# The packages as Debian's own checkers read them: lintian on the .deb,
# desktop-file-validate on both desktop entries, appstreamcli on the AppStream
# data and mandoc on the manual pages. Any error or warning fails; what each
# checker may still say is explained where it is run.
set -euo pipefail
packages="$1"
scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch/deb" "$scratch/tar_gz"

# shellcheck source=tests/install/one_match.sh
source "$(dirname "${BASH_SOURCE[0]}")/one_match.sh"
deb="$(one_match "Debian package" "$packages"/*.deb)"
archive="$(one_match tar.gz "$packages"/*.tar.gz)"
dpkg -x "$deb" "$scratch/deb"
tar -xzf "$archive" -C "$scratch/tar_gz" --strip-components=1

fail=0
# Runs a checker and shows what it said; the checker failing or a line of its
# output matching the pattern (its marks for errors and warnings) fails the test.
check() {
  local pattern="$1"
  shift
  local output status=0
  output="$("$@" 2>&1)" || status=$?
  echo "\$ ${*/#$scratch/}"
  [[ -z "$output" ]] || printf '%s\n' "$output"
  if [[ $status -ne 0 ]] || grep -qE "$pattern" <<<"$output"; then
    echo "  -> not clean (exit status $status)"
    fail=1
  fi
}

# Errors and warnings fail. Info tags are shown but pass: the binaries keep
# their .comment section (CPack strips symbols only) and are built with the
# project's own flags, not Debian's hardening ones (bindnow, fortify), which
# lintian can only report, not check for faults.
check '^[EW]: ' lintian --display-info "$deb"

# Every remark, down to a hint, fails: the installed entry with absolute
# paths and the archive's, which names the program only.
for entry in "$scratch/deb/usr/share/applications/zelkar.desktop" \
             "$scratch/tar_gz/share/applications/zelkar.desktop"; do
  check '.' desktop-file-validate "$entry"
done

# Pedantic remarks fail too. --no-net: the screenshot addresses are not fetched.
# validate-tree also finds the desktop entry the data names.
check '^[EWIP]: ' appstreamcli validate --pedantic --no-net \
  "$scratch/deb/usr/share/metainfo/org.example.zelkar.metainfo.xml"
check '^[EWIP]: ' appstreamcli validate-tree --pedantic --no-net "$scratch/deb"

# Warnings and worse fail. Style remarks pass: the one mandoc makes is the
# NAME line running past 80 bytes, which whatis needs on one line.
for page in "$scratch/deb/usr/share/man/man6/zelkar.6.gz" "$scratch/deb/usr/share/man/man1/zelkar-capture.1.gz"; do
  check '.' mandoc -Tlint -W warning "$page"
done

[[ $fail -eq 0 ]] && echo "Debian's checkers find nothing"
exit $fail
