// The credential store on Linux: the Secret Service (GNOME Keyring, KWallet, ...) through
// libsecret. One item per key in the default collection, with the attributes
// service = "com.zavcourier.desktop" and key = the key; the label is "{key}.{service}".
// Calls are synchronous (libsecret's own private main loop) and serialised by a mutex; run them
// on the blocking pool. No entry is no failure; anything else is CoreError::Secret with
// libsecret's message. There is no plain-text fallback when no Secret Service is reachable.
#pragma once

#include <memory>
#include <mutex>

#include "core/secrets/secret_store.hpp"

namespace zav::platform {

class LibsecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(std::string_view key) override;
  Status set(std::string_view key, std::string_view secret) override;
  Status remove(std::string_view key) override;

 private:
  std::mutex mutex_;
};

std::unique_ptr<SecretStore> make_os_secret_store();

}  // namespace zav::platform
