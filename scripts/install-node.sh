#!/usr/bin/env bash
# The web toolchain (Vite 7) needs Node 20.19 or later; Debian 12 ships 18. Where the Node on
# PATH is older, the Node pinned in scripts/node/ (the registry's node-linux-<arch> package,
# checked against the committed lock's integrity hash) goes into <build>/node, which the
# Makefile puts first on PATH.
#   scripts/install-node.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
dest="$build/node"

recent_enough() {
  "$1" -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)' 2>/dev/null
}

if [ -x "$dest/node_modules/.bin/node" ] && recent_enough "$dest/node_modules/.bin/node" \
   && cmp -s "$here/node/package-lock.json" "$dest/package-lock.json"; then
  exit 0
fi
# Judge the system's Node, not one of ours left earlier on PATH.
system_node=$(PATH=${PATH//"$(cd "$build" 2>/dev/null && pwd)/node/node_modules/.bin:"/} command -v node || true)
if [ -n "$system_node" ] && recent_enough "$system_node"; then
  rm -rf "$dest"
  exit 0
fi
echo "Node on this machine: $("${system_node:-true}" --version 2>/dev/null || echo none); installing the pinned Node into $dest"
mkdir -p "$dest"
cp "$here/node/package.json" "$here/node/package-lock.json" "$dest/"
(cd "$dest" && npm ci --no-audit --no-fund --loglevel=error)
recent_enough "$dest/node_modules/.bin/node" || { echo "install-node: no Node for $(uname -m) in scripts/node" >&2; exit 1; }
