// A real Secret Service for the tests of one binary: GNOME Keyring, unlocked, on a private session
// bus started by dbus-run-session, with its files in a temporary folder. Started at the first call;
// it points this process's DBUS_SESSION_BUS_ADDRESS at that bus (before libsecret first connects)
// and stops when the binary exits. Throws std::runtime_error with the log when it cannot start.
#pragma once

#include <string>

namespace zav::test {

struct KeyringSession {
  std::string bus_address;
};

const KeyringSession& keyring_session();

}  // namespace zav::test
