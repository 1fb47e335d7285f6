#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that what a desktop and
# a reader need is there, naming that prefix.
set -euo pipefail
build="$1"
prefix="$2"
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
problem() { echo "$*"; fail=1; }

icon_sizes=(16 32 48 64 128 256)
expected=(bin/zelkar bin/zelkar-capture share/zelkar/zelkar.xm share/applications/zelkar.desktop
          share/man/man6/zelkar.6.gz share/man/man1/zelkar-capture.1.gz share/doc/zelkar/copyright
          share/doc/zelkar/changelog.Debian.gz share/metainfo/org.example.zelkar.metainfo.xml)
for size in "${icon_sizes[@]}"; do expected+=("share/icons/hicolor/${size}x${size}/apps/zelkar.png"); done
for file in "${expected[@]}"; do
  [[ -f "$prefix/$file" ]] || problem "missing after install: $file"
done
for program in zelkar zelkar-capture; do
  [[ -x "$prefix/bin/$program" ]] || problem "bin/$program is not executable"
done

# Each icon is a PNG of its folder's size (width and height from the header).
for size in "${icon_sizes[@]}"; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/zelkar.png"
  [[ -f "$icon" ]] || continue
  read -r width height < <(od -An -tu1 -j16 -N8 "$icon" |
    awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
  [[ "$width x $height" == "$size x $size" ]] || problem "icon ${size}x${size} is $width x $height"
done

# The desktop entry starts the installed program in its module's folder, under this prefix.
entry="$prefix/share/applications/zelkar.desktop"
if [[ -f "$entry" ]]; then
  grep -qx 'Type=Application' "$entry" || problem "desktop entry: no Type=Application"
  grep -qxF "Exec=$prefix/bin/zelkar" "$entry" || problem "desktop entry: $(grep '^Exec=' "$entry") is not $prefix/bin/zelkar"
  grep -qxF "Path=$prefix/share/zelkar" "$entry" || problem "desktop entry: $(grep '^Path=' "$entry") is not $prefix/share/zelkar"
  grep -qx 'Icon=zelkar' "$entry" || problem "desktop entry: no Icon=zelkar"
fi

# The manual pages as man shows them: without a formatter's warning, with their name and sections.
for page in man6/zelkar.6.gz:zelkar man1/zelkar-capture.1.gz:zelkar-capture; do
  file="$prefix/share/man/${page%%:*}"
  name="${page##*:}"
  [[ -f "$file" ]] || continue
  warnings="$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null || true)"
  [[ -z "$warnings" ]] || problem "man -l $name: $warnings"
  text="$(MANWIDTH=80 man -l "$file" 2>/dev/null)"
  grep -q "^NAME" <<<"$text" || problem "man -l $name: no NAME section"
  grep -qE "^ +$name +- " <<<"$text" || problem "man -l $name: the NAME line does not name $name"
  for section in SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS"; do
    grep -q "^$section" <<<"$text" || problem "man -l $name: no $section section"
  done
  grep -q "@" <<<"$text" && problem "man -l $name: an unsubstituted @VALUE@"
done
text="$(MANWIDTH=200 man -l "$prefix/share/man/man6/zelkar.6.gz" 2>/dev/null | tr -s ' \t\n' ' ')"
for words in "original greeting" "Run it (Return) starts the show" "I hate it (Escape" "Zelkar 40QD - WIN32"; do
  grep -qF "$words" <<<"$text" || problem "man -l zelkar: the start prompt's page does not say \"$words\""
done

[[ $fail -eq 0 ]] && echo "install layout ok"
exit $fail
