#!/bin/sh
# Run inside dbus-run-session: a private session bus with an unlocked GNOME Keyring on it, its
# files in the folder $1. Writes the bus address to $1/bus once the keyring is up, then waits to be
# stopped (the bus, and with it the keyring, ends with this script).
set -e
export HOME="$1/home" XDG_DATA_HOME="$1/home/.local/share" XDG_RUNTIME_DIR="$1/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'keyring-test-password' | gnome-keyring-daemon --unlock --components=secrets >"$1/keyring.env"
echo "$DBUS_SESSION_BUS_ADDRESS" >"$1/bus.tmp"
mv "$1/bus.tmp" "$1/bus"
exec sleep 100000
