#!/usr/bin/env bash
# The shell's tests: its unit tests, then the real program driven by WebKitWebDriver under Xvfb, in a
# test build that allows automation. All three are ctest runs of the presets in host/CMakePresets.json;
# this script makes what the last one needs: the page's loopback ports, the release build, a display.
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages "${HOST_PACKAGES[@]}" "${SHELL_PACKAGES[@]}" "${E2E_PACKAGES[@]}"

source "$ROOT/scripts/lib/host.sh"
# The Node that builds the front end (inside the host's build) and runs the tests below.
source "$ROOT/scripts/lib/build-client.sh"
client_require_node

# The test build's page takes its public holidays from a loopback server of the e2e tests
# (holidays.test.mjs) on a port that is free now, never from the public mirror.
free_port() {
  node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => {
    console.log(s.address().port); s.close(); })'
}
holiday_port="$(free_port)"
# Likewise the commits of the update notes come from a loopback compare interface (update_flow.test.mjs).
commits_port="$(free_port)"
client_env="VITE_HOLIDAY_BASE_URL=http://127.0.0.1:$holiday_port"
client_env+=";VITE_UPDATE_COMMITS_API_BASE=http://127.0.0.1:$commits_port;VITE_UPDATE_REPOSITORY=tessoly/tessoly-desktop"
client_env+=";VITE_UPDATE_COMMIT_WEB_BASE=http://127.0.0.1:$commits_port/web"

log "e2e: build the test build of the program, and a release build to check what it leaves out"
host_build e2e -DTESSOLY_CLIENT_ENV="$client_env"
host_build e2e-release

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Every run goes ahead when one fails, so that a failure shows beside everything else.
failed=0
log "e2e: shell unit tests"
host_ctest e2e || failed=1
host_ctest e2e-release || failed=1

# A display of our own.
start_xvfb "$work" 1920x1080

# The screens check visits every screen and dialog twice and takes about a minute of the whole.
log "e2e: the program under WebKitWebDriver"
DISPLAY=":$display" TESSOLY_RELEASE_APP="$ROOT/build/e2e-release/src/shell/tessoly" \
  TESSOLY_E2E_HOLIDAY_PORT="$holiday_port" TESSOLY_E2E_COMMITS_PORT="$commits_port" \
  TESSOLY_E2E_SHOTS="$ROOT/build/e2e-shots" host_ctest e2e-window || failed=1
[ "$failed" -eq 0 ]
