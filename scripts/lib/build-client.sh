#!/usr/bin/env bash
# The front end's Node and npm packages, and its build. Run as a script (the host's CMake build does,
# see host/src/shell/client_build.cmake): build-client.sh [OUTDIR] installs the npm packages when they
# are missing or older than package-lock.json and builds into OUTDIR (default desktop-client/dist).
# Sourced, it only defines the helpers.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

CLIENT_DIR="$ROOT/desktop-client"
CLIENT_LOCK_STAMP="$CLIENT_DIR/node_modules/.tessoly-lock.sha256"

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

# client_build [OUTDIR]: the packages when they are stale, then the build (into desktop-client/dist).
client_build() {
  client_require_node
  client_packages_current || client_npm_ci
  log "front end: build${1:+ into $1}"
  (cd "$CLIENT_DIR" && npm run --silent build -- ${1:+--outDir "$1"} --emptyOutDir)
}

# Quiet but for errors: the host's build prints its own line for this step.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  client_build "$@" >/dev/null
fi
