#!/usr/bin/env bash
# Starts the service in dev mode with a data directory under the user's data directory, then
# the desktop window; without a display, prints the address to open in a browser.
set -euo pipefail
cd "$(dirname "$0")/.."
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
export TAMSA_DEV=${TAMSA_DEV:-1}
export TAMSA_DATA_DIR=${TAMSA_DATA_DIR:-$data_home/tamsa/service}
export TAMSA_DIST_DIR=${TAMSA_DIST_DIR:-$PWD/dist}
listen=${TAMSA_LISTEN:-127.0.0.1:8787}
export TAMSA_LISTEN=$listen
mkdir -p "$TAMSA_DATA_DIR"
build/service/tamsa-service &
service_pid=$!
trap 'kill $service_pid 2>/dev/null; wait $service_pid 2>/dev/null' EXIT INT TERM
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/shell/tamsa
else
  echo "No display here, so the desktop window cannot open."
  echo "Open http://$listen/ in a browser; press Ctrl+C to stop the service."
  wait $service_pid
fi
