#!/usr/bin/env bash
# Runs shellcheck over every shell script of the project, from its source folder:
# run.sh, test.sh, .ci/run and each file under scripts/ and tests/ that starts
# with a shell's "#!" line or, sourced by others, names its shell to shellcheck.
# Any remark fails; a remark that stays is disabled where it is, with its reason.
set -euo pipefail
cd "$1"
scripts=(run.sh test.sh .ci/run)
while IFS= read -r -d '' file; do
  if head -n1 "$file" | grep -qE '^(#!.*[/ ](ba)?sh( |$)|# shellcheck shell=)'; then
    scripts+=("$file")
  fi
done < <(find scripts tests -type f -print0 | sort -z)
shellcheck -x "${scripts[@]}"
echo "shellcheck finds nothing in: ${scripts[*]}"
