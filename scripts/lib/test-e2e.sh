#!/usr/bin/env bash
# The shell's tests: its unit tests, then the real program driven by WebKitWebDriver under Xvfb, in a
# test build that allows automation. Closes with "N passed, M failed".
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

build="$ROOT/build/e2e"
release="$ROOT/build/e2e-release"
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

log "e2e: shell unit tests"
unit_passed=0 unit_failed=0
for preset in e2e e2e-release; do
  status=0
  host_ctest "$preset" | tee "$work/unit.log" || status=$?
  # ctest's summary: "100% tests passed, 0 tests failed out of 57"
  total=$(grep -oP 'tests failed out of \K[0-9]+' "$work/unit.log" || echo 0)
  failed=$(grep -oP '[0-9]+(?= tests failed out of)' "$work/unit.log" || echo 0)
  if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
  unit_passed=$((unit_passed + total - failed)) unit_failed=$((unit_failed + failed))
done

# A display of our own.
start_xvfb "$work" 1920x1080

# The screens check visits every screen and dialog twice and takes about a minute of the whole.
log "e2e: the program under WebKitWebDriver"
e2e_status=0
(
  cd "$ROOT/host/tests/shell/e2e"
  DISPLAY=":$display" TESSOLY_APP="$build/src/shell/tessoly" TESSOLY_RELEASE_APP="$release/src/shell/tessoly" \
    TESSOLY_E2E_HOLIDAY_PORT="$holiday_port" TESSOLY_E2E_COMMITS_PORT="$commits_port" \
    TESSOLY_E2E_SYNC_DOUBLE="$build/tests/sync/sync_service_double" TESSOLY_E2E_SHOTS="$ROOT/build/e2e-shots" \
    TESSOLY_E2E_NOTIFICATION_DOUBLE="$build/tests/shell/notification_service_double" \
    timeout -k 10 480 node --test --test-concurrency=1 \
    --test-reporter=spec --test-reporter-destination=stdout \
    --test-reporter=tap --test-reporter-destination="$work/e2e.tap" \
    ./*.test.mjs
) || e2e_status=$?
e2e_passed=$(grep -oP '^# pass \K[0-9]+' "$work/e2e.tap" || echo 0)
e2e_failed=$(grep -oP '^# fail \K[0-9]+' "$work/e2e.tap" || echo 0)
e2e_skipped=$(grep -oP '^# skipped \K[0-9]+' "$work/e2e.tap" || echo 0)
if [ "$e2e_status" -ne 0 ] && [ "$e2e_failed" -eq 0 ]; then e2e_failed=1; fi

passed=$((unit_passed + e2e_passed))
failed=$((unit_failed + e2e_failed))
echo "$passed passed, $failed failed, $e2e_skipped skipped"
[ "$failed" -eq 0 ]
