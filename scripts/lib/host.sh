# Configures a host build folder on its first use, or when its options differ from the last
# configure (ninja runs CMake again by itself when a CMakeLists.txt changes): host_configure DIR [options...]
host_configure() {
  local dir="$1"; shift
  local stamp="$dir/.tessoly-configured-with"
  if [ -f "$dir/build.ninja" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$*" ]; then
    return 0
  fi
  cmake -S "$ROOT/host" -B "$dir" -G Ninja "$@" >/dev/null
  printf '%s' "$*" >"$stamp"
}

# Builds the host in a given build folder, only what changed: host_build DIR [cmake options...]
host_build() {
  local dir="$1"; shift
  host_configure "$dir" "$@"
  cmake --build "$dir" --parallel "$(jobs)"
}
