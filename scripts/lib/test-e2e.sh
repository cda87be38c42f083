#!/usr/bin/env bash
# The shell's tests: its unit tests, then the real program driven by WebKitWebDriver under Xvfb, in a
# test build that allows automation. Closes with "N passed, M failed".
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages "${HOST_PACKAGES[@]}" "${SHELL_PACKAGES[@]}" "${E2E_PACKAGES[@]}"

# The front end, and the Node that runs the tests below.
source "$ROOT/scripts/lib/build-client.sh"
log "e2e: build the front end"
client_build_if_changed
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
e2e_client="$ROOT/build/e2e-client"
client_setting=()
if [ -d "$ROOT/desktop-client" ]; then
  log "e2e: build the test build's front end"
  (cd "$ROOT/desktop-client" && VITE_HOLIDAY_BASE_URL="http://127.0.0.1:$holiday_port" \
    VITE_UPDATE_COMMITS_API_BASE="http://127.0.0.1:$commits_port" VITE_UPDATE_REPOSITORY="tessoly/tessoly-desktop" \
    VITE_UPDATE_COMMIT_WEB_BASE="http://127.0.0.1:$commits_port/web" \
    npm run --silent build -- --outDir "$e2e_client" --emptyOutDir >/dev/null)
  client_setting=(-DTESSOLY_CLIENT_DIST="$e2e_client")
fi

build="$ROOT/build/e2e"
release="$ROOT/build/e2e-release"
log "e2e: build the test build of the program, and a release build to check what it leaves out"
cmake -S "$ROOT/host" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSOLY_SHELL_TEST_BUILD=ON \
  "${client_setting[@]}" >/dev/null
cmake --build "$build" --parallel "$(jobs)" --target tessoly shell_tests sync_service_double notification_service_double
cmake -S "$ROOT/host" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSOLY_SHELL_TEST_BUILD=OFF >/dev/null
cmake --build "$release" --parallel "$(jobs)" --target tessoly shell_tests

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

log "e2e: shell unit tests"
unit_passed=0 unit_failed=0
for suite in "$build/tests/shell/shell_tests" "$release/tests/shell/shell_tests"; do
  status=0
  "$suite" --gtest_brief=1 >"$work/unit.log" 2>&1 || status=$?
  cat "$work/unit.log"
  passed=$(grep -oP '^\[  PASSED  \] \K[0-9]+' "$work/unit.log" || echo 0)
  failed=$(grep -oP '^\[  FAILED  \] \K[0-9]+(?= tests?, listed below)' "$work/unit.log" || echo 0)
  if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
  unit_passed=$((unit_passed + passed)) unit_failed=$((unit_failed + failed))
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
