#!/usr/bin/env bash
# Front-end suite: type check, lint, unit and component tests, build, and the Chromium tests.
# Every step runs; the script fails when any of them failed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/build-client.sh"

ensure_packages chromium fonts-liberation
client_require_node
client_npm_ci

failed=()
step() {
  local name="$1"; shift
  log "front end: $name"
  if ! (cd "$CLIENT_DIR" && "$@"); then
    failed+=("$name")
  fi
}

step "type check" npm run --silent typecheck
step "lint" npm run --silent lint
step "unit tests" npm run --silent test:unit
step "build" npm run --silent build
# The browser tests serve the dist just built; after a failed build they build it themselves.
[[ " ${failed[*]} " == *" build "* ]] || export TESSOLY_CLIENT_BUILT=1
step "browser tests" npm run --silent test:browser

if [ ${#failed[@]} -gt 0 ]; then
  echo "front end: failed: ${failed[*]}" >&2
  exit 1
fi
log "front end: all passed"
