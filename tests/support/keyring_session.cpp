/*
 * Launches the keyring script under dbus-run-session, waits for the bus address it leaves in a
 * file, and exports that address to this process.
 */
#include "tests/support/keyring_session.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "tests/support/server_process.hpp"
#include "tests/support/test_env.hpp"

namespace zav::test {
namespace {

struct Running {
  TempDir dir;
  std::unique_ptr<ServerProcess> process;
  KeyringSession session;
};

std::unique_ptr<Running> start() {
  auto r = std::make_unique<Running>();
  const std::string script = std::string(ZAV_SOURCE_DIR) + "/tests/support/keyring_session.sh";
  r->process = std::make_unique<ServerProcess>(
      std::vector<std::string>{"dbus-run-session", "--", "sh", script, r->dir.str()}, r->dir.path() / "log");
  const auto bus_file = r->dir.path() / "bus";
  // Polls for about ten seconds at most (1000 times 10 ms).
  for (int i = 0; i < 1000 && !std::filesystem::exists(bus_file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(bus_file);
  // A missing or empty file leaves the address empty, so the check below covers a timeout too.
  std::getline(in, r->session.bus_address);
  if (r->session.bus_address.empty())
    throw std::runtime_error("the keyring session did not start: " + r->process->log_text());
  setenv("DBUS_SESSION_BUS_ADDRESS", r->session.bus_address.c_str(), 1);
  return r;
}

}  // namespace

const KeyringSession& keyring_session() {
  // If start() throws, the static stays uninitialized and the next call starts afresh.
  static std::unique_ptr<Running> running = start();
  return running->session;
}

}  // namespace zav::test
