#!/usr/bin/env bash
# Builds the front end into desktop-client/dist, installing its npm packages first when they are
# missing or older than package-lock.json. Sourced, it only defines the helpers.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

CLIENT_DIR="$ROOT/desktop-client"
CLIENT_LOCK_STAMP="$CLIENT_DIR/node_modules/.tessoly-lock.sha256"

# Node 20.19 or newer (Vite 7's floor); installs Debian's nodejs only when there is no node at all.
client_require_node() {
  command -v node >/dev/null 2>&1 || ensure_packages nodejs npm
  if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'; then
    echo "Node $(node --version) is too old for the front end: it needs 20.19 or newer." >&2
    return 1
  fi
}

client_npm_ci() {
  log "front end: npm ci"
  (cd "$CLIENT_DIR" && npm ci --no-audit --no-fund --loglevel=error)
  sha256sum "$CLIENT_DIR/package-lock.json" | cut -d' ' -f1 >"$CLIENT_LOCK_STAMP"
}

client_packages_current() {
  [ -f "$CLIENT_LOCK_STAMP" ] &&
    [ "$(cat "$CLIENT_LOCK_STAMP")" = "$(sha256sum "$CLIENT_DIR/package-lock.json" | cut -d' ' -f1)" ]
}

client_build() {
  client_require_node
  client_packages_current || client_npm_ci
  log "front end: build"
  (cd "$CLIENT_DIR" && npm run --silent build)
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  client_build
fi
