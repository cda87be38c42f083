# The host's builds are the configure presets in host/CMakePresets.json, each in build/<preset>.
# Configuring each time applies the preset's options as they are now; it is quick, and ninja
# rebuilds only what changed: host_configure PRESET [cmake options...]
host_configure() {
  local preset="$1"; shift
  (cd "$ROOT/host" && cmake --preset "$preset" "$@" >/dev/null)
}

# Builds the preset's targets, only what changed: host_build PRESET [cmake options...]
host_build() {
  local preset="$1"; shift
  host_configure "$preset" "$@"
  (cd "$ROOT/host" && cmake --build --preset "$preset" --parallel "$(jobs)")
}

# Runs the preset's tests with ctest: host_ctest PRESET [ctest options...]
host_ctest() {
  local preset="$1"; shift
  (cd "$ROOT/host" && ctest --preset "$preset" --parallel "$(jobs)" "$@")
}
