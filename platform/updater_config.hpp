// What an Updater (updater.hpp) is given: the manifest's address, the key builds must be signed
// with and, for tests, a CA to trust.
#pragma once

#include <optional>
#include <string>

namespace zav::platform {

struct UpdaterConfig {
  std::string endpoint;                      // the manifest's https address
  std::string public_key;                    // a minisign public key, any text form (minisign.hpp)
  std::optional<std::string> extra_ca_file;  // tests: their CA
};

}  // namespace zav::platform
