# shellcheck shell=bash
# Sourced by the package checks.
# one_match WHAT EXPANDED-GLOB...: prints the one file a glob found. No match
# (the pattern comes back as it was) or several fail, saying which.
one_match() {
  local what="$1"
  shift
  if [[ $# -eq 1 && -e "$1" ]]; then
    echo "$1"
  elif [[ $# -eq 1 ]]; then
    echo "no $what: nothing matches $1" >&2
    return 1
  else
    echo "more than one $what: $*" >&2
    return 1
  fi
}
