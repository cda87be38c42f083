#!/usr/bin/env bash
# The installation: the Debian package built by cpack, its control data and contents, installed into a
# scratch root, its launcher validated and the program started from the installed path under Xvfb; and
# `cmake --install` into a scratch prefix, whose launcher names that prefix. Closes with "N passed, M failed".
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$ROOT/scripts/lib/host.sh"

ensure_packages "${HOST_PACKAGES[@]}" "${SHELL_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" xvfb xauth xdotool x11-utils file
source "$ROOT/scripts/lib/build-client.sh"
client_require_node
build="$ROOT/build/release"
log "package: the release build and its Debian package"
host_build release
rm -f "$build"/tessoly-desktop_*.deb
(cd "$build" && cpack -G DEB >/dev/null)

work="$(mktemp -d)"
xvfb_pid="" app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

passed=0 failed=0
check() {  # check NAME COMMAND...: one case
  if "${@:2}" >"$work/check.log" 2>&1; then
    passed=$((passed + 1)); echo "ok - $1"
  else
    failed=$((failed + 1)); echo "not ok - $1"; sed 's/^/    /' "$work/check.log"
  fi
}
has_line() { grep -qxF -- "$2" "$1" || { echo "no line '$2' in $1:"; cat "$1"; return 1; }; }
has_match() { grep -qE -- "$2" "$1" || { echo "nothing matches '$2' in $1:"; cat "$1"; return 1; }; }

package="$(ls "$build"/tessoly-desktop_*_*.deb)"
dpkg-deb --info "$package" >"$work/info"
dpkg-deb --contents "$package" | awk '{print $NF}' >"$work/contents"
check "the package is named tessoly-desktop" has_line "$work/info" " Package: tessoly-desktop"
check "the package's description" has_line "$work/info" " Description: Tessoly桌面客户端"
check "the package carries the author line" has_match "$work/info" "^ Maintainer: .+"
check "the package depends on WebKitGTK and the CJK font" \
  has_match "$work/info" "^ Depends: .*fonts-noto-cjk.*libwebkit2gtk-4\.1-0"
for file in ./usr/bin/tessoly-desktop ./usr/share/applications/tessoly-desktop.desktop \
            ./usr/share/icons/hicolor/32x32/apps/tessoly-desktop.png ./usr/share/icons/hicolor/128x128/apps/tessoly-desktop.png \
            ./usr/share/icons/hicolor/256x256/apps/tessoly-desktop.png ./usr/share/icons/hicolor/scalable/apps/tessoly-desktop.svg; do
  check "the package holds $file" has_line "$work/contents" "$file"
done
check "the package holds nothing of the build's tools" bash -c "! grep -E 'tessoly_(invoke|asset_pack)|/lib/|include/' '$work/contents'"

# dpkg itself installs it, into a root of its own with an empty package database.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
check "the package installs into a scratch root" dpkg --root="$root" --force-depends --force-not-root \
  --log=/dev/null -i "$package"
check "dpkg lists the program as the package's" has_line "$root/var/lib/dpkg/info/tessoly-desktop.list" /usr/bin/tessoly-desktop
launcher="$root/usr/share/applications/tessoly-desktop.desktop"
check "its launcher is valid" desktop-file-validate "$launcher"
check "its launcher starts the installed program" has_line "$launcher" 'Exec="/usr/bin/tessoly-desktop"'
check "its launcher names the icon and the window's class" \
  bash -c "grep -qx 'Icon=tessoly-desktop' '$launcher' && grep -qx 'StartupWMClass=tessoly-desktop' '$launcher'"
icons_at_their_sizes() {
  local size
  for size in 16 24 32 48 64 128 256 512; do
    file "$root/usr/share/icons/hicolor/${size}x${size}/apps/tessoly-desktop.png" | grep -q "PNG image data, $size x $size" ||
      { echo "the ${size}x${size} icon is not a PNG of that size"; return 1; }
  done
}
check "the icons are PNGs of their sizes" icons_at_their_sizes

prefix="$work/local"
cmake --install "$build" --prefix "$prefix" >/dev/null
check "cmake --install's launcher names the program in its prefix" \
  has_line "$prefix/share/applications/tessoly-desktop.desktop" "Exec=\"$prefix/bin/tessoly-desktop\""
check "cmake --install's program is its user's to replace" test -O "$prefix/bin/tessoly-desktop" -a -w "$prefix/bin"

# The installed program starts: its window, of the launcher's class, titled Tessoly.
start_xvfb "$work" 1600x1000
export DISPLAY=":$display"
mkdir -p "$work/home"
XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache" \
  MESA_SHADER_CACHE_DISABLE=true DBUS_SESSION_BUS_ADDRESS=disabled: \
  "$root/usr/bin/tessoly-desktop" >"$work/app.log" 2>&1 &
app_pid=$!
started() {
  for _ in $(seq 100); do
    for window in $(xdotool search --class '^tessoly-desktop$' 2>/dev/null); do
      if xprop -id "$window" WM_NAME 2>/dev/null | grep -qF '"Tessoly"'; then return 0; fi
    done
    kill -0 "$app_pid" 2>/dev/null || { echo "the program ended:"; cat "$work/app.log"; return 1; }
    sleep 0.2
  done
  echo "no window of class tessoly-desktop within 20 s:"; cat "$work/app.log"; return 1
}
check "the installed program opens its window" started
check "the window carries the logo as its icon" bash -c \
  "xprop -id \$(xdotool search --class '^tessoly-desktop\$' | tail -1) _NET_WM_ICON | grep -q 'Icon (32 x 32)'"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
