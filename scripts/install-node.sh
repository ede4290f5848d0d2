#!/usr/bin/env bash
# The web toolchain (Vite 7) needs Node 20.19 or later; Debian 12 ships 18, with an npm 9 that
# breaks off under a newer Node ("Exit handler never called"). Where the Node on PATH is older,
# the Node and npm pinned in scripts/node/ (the registry's node-linux-<arch> and npm packages,
# checked against the committed lock's integrity hashes) go into <build>/node, which the
# Makefile puts first on PATH (<build>/node/bin).
#   scripts/install-node.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
dest="$build/node"

recent_enough() {
  "$1" -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)' 2>/dev/null
}

if [ -x "$dest/bin/node" ] && recent_enough "$dest/bin/node" \
   && cmp -s "$here/node/package-lock.json" "$dest/package-lock.json"; then
  exit 0
fi
# Judge the system's Node, not one of ours left earlier on PATH.
system_node=$(PATH=${PATH//"$(cd "$build" 2>/dev/null && pwd)/node/bin:"/} command -v node || true)
if [ -n "$system_node" ] && recent_enough "$system_node"; then
  rm -rf "$dest"
  exit 0
fi
echo "Node on this machine: $("${system_node:-true}" --version 2>/dev/null || echo none); installing the pinned Node into $dest"
mkdir -p "$dest"
cp "$here/node/package.json" "$here/node/package-lock.json" "$dest/"
(cd "$dest" && npm ci --no-audit --no-fund --loglevel=error)
# npm does not link a package's bin named "node" everywhere, so the link is ours.
mkdir -p "$dest/bin"
for pkg in "$dest"/node_modules/node-linux-*/bin/node; do
  if [ -x "$pkg" ]; then ln -sfn "../${pkg#"$dest/"}" "$dest/bin/node"; fi
done
ln -sfn ../node_modules/npm/bin/npm-cli.js "$dest/bin/npm"
ln -sfn ../node_modules/npm/bin/npx-cli.js "$dest/bin/npx"
recent_enough "$dest/bin/node" || { echo "install-node: no Node for $(uname -m) in scripts/node" >&2; exit 1; }
