#!/usr/bin/env bash
# Installs what the project builds, tests and runs with: the Debian packages of
# scripts/apt-packages.txt that are missing and, where Debian's Node is older than the web
# toolchain needs, a pinned Node from the npm registry into <build>/node. Idempotent.
#   scripts/install-deps.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

# Output is read whole: with pipefail, `grep -q` closing the pipe early would fail the check.
installed() { [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == *"install ok installed"* ]]; }
offered() { [[ $(apt-cache policy "$1" 2>/dev/null) =~ Candidate:\ [^\(] ]]; }

# A line "a | b" takes the first package this release offers, so one list serves several
# Debian releases (Boost 1.81 and clang 14 on Debian 12; the defaults on Debian 13).
choose() {
  local alt
  for alt in "$@"; do
    if installed "$alt"; then return 0; fi
    if offered "$alt"; then missing+=("$alt"); return 0; fi
  done
  unresolved+=("$*")
}

resolve() {
  missing=(); unresolved=()
  local line alts
  while IFS= read -r line; do
    line=${line%%#*}
    [[ $line =~ [^[:space:]] ]] || continue
    IFS='|' read -ra alts <<<"${line// /}"
    # node and npm may come from outside Debian; their commands are enough
    case ${alts[0]} in nodejs) command -v node >/dev/null && continue;; npm) command -v npm >/dev/null && continue;; esac
    choose "${alts[@]}"
  done < "$here/apt-packages.txt"
}

resolve
if [ ${#unresolved[@]} -ne 0 ]; then
  $sudo apt-get update -q
  resolve
fi
if [ ${#unresolved[@]} -ne 0 ]; then
  echo "install-deps: this Debian release offers none of: ${unresolved[*]}" >&2
  exit 1
fi
if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing Debian packages: ${missing[*]}"
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

"$here/install-node.sh" "$build"
