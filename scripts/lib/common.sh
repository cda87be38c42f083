# Shared by the scripts: the project root and a package installer that only installs what is missing.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export ROOT

log() { printf '==> %s\n' "$*" >&2; }

# ensure_packages PKG...: installs the Debian packages that are not installed yet, non-interactively.
ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# What the host needs to build and test.
HOST_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libsqlite3-dev nlohmann-json3-dev libicu-dev libssl-dev libargon2-dev libasio-dev
  libcurl4-openssl-dev libjpeg62-turbo-dev libbrotli-dev libsecret-1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  argon2 sqlite3 minisign
  dbus-daemon dbus-bin gnome-keyring
)

# What the desktop shell needs on top; the interface is Chinese, so a CJK font (the style sheet asks for
# Noto Sans CJK SC) is one of its run-time packages, and the anniversary kinds are marked with emoji.
# Its build draws the launcher's icons from the logo with rsvg-convert.
SHELL_PACKAGES=(libgtk-3-dev libwebkit2gtk-4.1-dev librsvg2-common librsvg2-bin fonts-noto-cjk fonts-noto-color-emoji)

# What the installation needs on top: ImageMagick and png2icns for the .ico and .icns of the icon set,
# dpkg's tools for cpack's package and its dependencies, and the launcher's validator.
PACKAGE_PACKAGES=(imagemagick icnsutils dpkg-dev desktop-file-utils)

# What the shell's end-to-end tests need: a virtual display, WebDriver for WebKitGTK, Node's test runner,
# and for the one-window tests a session bus of their own and a hand on the X windows (xdotool, and
# xwininfo and xprop to find the toolkit's own dialogs and tooltips).
E2E_PACKAGES=(xvfb xauth xfonts-base webkit2gtk-driver nodejs dbus-daemon xdotool x11-utils)

# start_xvfb DIR WxH: a display of our own; Xvfb takes a free number itself and writes it to a pipe in DIR
# once it accepts clients. Sets xvfb_pid and display (the number), or fails with Xvfb's log.
start_xvfb() {
  mkfifo "$1/display"
  Xvfb -displayfd 3 -screen 0 "$2x24" -nolisten tcp 3>"$1/display" >"$1/xvfb.log" 2>&1 &
  xvfb_pid=$!
  display=""
  read -r -t 30 display <"$1/display" || true
  [ -n "$display" ] || { cat "$1/xvfb.log" >&2; echo "Xvfb did not start" >&2; return 1; }
}

# Build parallelism: TESSOLY_JOBS when set (a machine shared by several builds), else every core.
jobs() { echo "${TESSOLY_JOBS:-$(nproc 2>/dev/null || echo 4)}"; }
