#!/bin/sh
# Runs a command with a Secret Service of its own: call inside dbus-run-session. The keyring lives
# in a temporary home and is unlocked with a fixed password.
set -eu
home=$(mktemp -d)
trap 'kill "$daemon" 2>/dev/null; wait "$daemon" 2>/dev/null; rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
printf 'tessoly-test' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
daemon=$!
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ]; then echo "the keyring daemon did not start" >&2; exit 1; fi
  sleep 0.1
done
TESSOLY_TEST_SECRET_SERVICE=1 "$@"
