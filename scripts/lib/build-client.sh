#!/usr/bin/env bash
# Builds the front end into desktop-client/dist, installing its npm packages first when they are
# missing or older than package-lock.json. Run as a script it builds only when a source changed since
# the last build; sourced, it only defines the helpers.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

CLIENT_DIR="$ROOT/desktop-client"
CLIENT_LOCK_STAMP="$CLIENT_DIR/node_modules/.tessoly-lock.sha256"
CLIENT_BUILD_STAMP="$ROOT/build/client-built.stamp"

# The front end's tools need Node 20.19 or newer (Vite 7's floor). Debian 12's own nodejs is 18, so
# when the node on PATH is older, the Node build that the npm registry carries as a package
# (node-linux-<arch>) is installed under build/node with a matching npm, and put first on PATH.
CLIENT_NODE_VERSION=22.24.0
CLIENT_NPM_VERSION=10.9.4
CLIENT_NODE_DIR="$ROOT/build/node"

node_new_enough() {
  node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)' \
    2>/dev/null
}

client_use_registry_node() {
  local bin="$CLIENT_NODE_DIR/node_modules/.bin" arch
  if [ "$("$bin/node" --version 2>/dev/null)" != "v$CLIENT_NODE_VERSION" ]; then
    case "$(uname -m)" in
      x86_64) arch=x64 ;;
      aarch64) arch=arm64 ;;
      *) echo "No Node build for $(uname -m) in the npm registry; install Node 20.19 or newer yourself." >&2; return 1 ;;
    esac
    log "front end: Node $(node --version 2>/dev/null || echo missing) is too old; installing Node $CLIENT_NODE_VERSION from the npm registry into build/node"
    mkdir -p "$CLIENT_NODE_DIR"
    (cd "$CLIENT_NODE_DIR" && npm install --no-audit --no-fund --loglevel=error --prefix . \
      "node-linux-$arch@$CLIENT_NODE_VERSION" "npm@$CLIENT_NPM_VERSION")
  fi
  export PATH="$bin:$PATH"
}

# Puts a Node of 20.19 or newer first on PATH: the system's when it is new enough, else the registry's.
client_require_node() {
  command -v node >/dev/null 2>&1 && node_new_enough && return 0
  # Debian's nodejs and npm, if there is no npm yet: npm fetches the newer Node.
  command -v npm >/dev/null 2>&1 || ensure_packages nodejs npm
  node_new_enough && return 0
  client_use_registry_node
  node_new_enough || { echo "Node $(node --version) is still too old for the front end." >&2; return 1; }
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
  mkdir -p "$(dirname "$CLIENT_BUILD_STAMP")"
  touch "$CLIENT_BUILD_STAMP"
}

# Whether anything the build reads (all of desktop-client but its packages, its output and its tests)
# is newer than the last build made by these scripts.
client_sources_changed() {
  [ -f "$CLIENT_BUILD_STAMP" ] && [ -f "$CLIENT_DIR/dist/index.html" ] || return 0
  [ -n "$(find "$CLIENT_DIR" -mindepth 1 \
    \( -path "$CLIENT_DIR/node_modules" -o -path "$CLIENT_DIR/dist" -o -path "$CLIENT_DIR/tests" \
       -o -path "$CLIENT_DIR/test-results" \) -prune -o -newer "$CLIENT_BUILD_STAMP" -print -quit)" ]
}

client_build_if_changed() {
  if client_sources_changed || ! client_packages_current; then
    client_build
  else
    log "front end: up to date"
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  client_build_if_changed
fi
