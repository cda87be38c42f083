# Builds the host in a given build folder: host_build DIR [cmake options...]
host_build() {
  local dir="$1"; shift
  cmake -S "$ROOT/host" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" --parallel "$(jobs)"
}
