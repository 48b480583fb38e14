#!/bin/sh
# Run inside dbus-run-session: a private session bus with an unlocked GNOME Keyring on it, its
# files in the folder $1. Writes the bus address to $1/bus once the keyring takes secrets, then
# waits to be stopped (the bus, and with it the keyring, ends with this script).
set -e
export HOME="$1/home" XDG_DATA_HOME="$1/home/.local/share" XDG_RUNTIME_DIR="$1/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'keyring-test-password' | gnome-keyring-daemon --unlock --components=secrets >"$1/keyring.env"
# The daemon claims its bus name a moment after it returns. Any client call before that would
# start a second, locked keyring by D-Bus activation, so wait for the name without calling it.
owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
tries=0
until owned; do
  tries=$((tries + 1))
  [ "$tries" -lt 500 ] || { echo "the keyring never claimed org.freedesktop.secrets" >&2; exit 1; }
  sleep 0.01
done
# And it takes a secret into its default collection without asking anyone.
printf probe | secret-tool store --label=probe zav-keyring-probe 1
secret-tool clear zav-keyring-probe 1
echo "$DBUS_SESSION_BUS_ADDRESS" >"$1/bus.tmp"
mv "$1/bus.tmp" "$1/bus"
exec sleep 100000
