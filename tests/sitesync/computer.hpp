// One "computer" of the site-list tests: a store in a data folder of its own, an in-memory
// credential store and the application state over them (the real connector), with short helpers
// to configure the site list and run it. Several of them share one file on a real server.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/fs/local/local_fs.hpp"
#include "core/paths.hpp"
#include "core/secrets/memory_secret_store.hpp"
#include "core/sitelist/site_list_file.hpp"
#include "core/store/store.hpp"
#include "desktop/app_state.hpp"
#include "desktop/sitesync/site_sync.hpp"
#include "tests/support/command_state.hpp"
#include "tests/support/site_builder.hpp"
#include "tests/support/sshd_server.hpp"
#include "tests/support/task_runner.hpp"
#include "tests/support/test_env.hpp"

namespace zav::test {

inline constexpr const char* kSyncPassphrase = "tide-lantern-42";

// The binary's one sshd, started on first use.
inline const SshdServer& sync_sshd() {
  static SshdServer server([] {
    SshdOptions o;
    o.host_keys = {"ed25519"};
    return o;
  }());
  return server;
}

class Computer {
 public:
  Computer() {
    auto opened = Store::open(dir_.path());
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().debug());
    fill_command_state(*state_, opened.value_or(nullptr), keyring_);
  }

  Store& store() { return *state_->store; }
  MemorySecretStore& keyring() { return *keyring_; }
  std::shared_ptr<desktop::AppState> state() { return state_; }

  void configure(const std::string& holder, const std::string& path, bool passwords = false) {
    auto set = [&](Settings& s) -> Status {
      s.siteSync = SiteSyncConfig{holder, path, passwords, std::nullopt};
      return {};
    };
    ASSERT_TRUE(store().update_settings(set));
  }
  void passphrase(const std::string& p = kSyncPassphrase) { ASSERT_TRUE(keyring_->set(kSiteSyncKey, p)); }
  // Runs through the local disk instead of a site.
  void use_local_disk() { local_ = true; }

  desktop::SiteSyncParts parts() {
    auto parts = desktop::site_sync_parts(*state_);
    if (local_) parts.connect = [](std::string) -> Task<Result<RemoteFsPtr>> { return local_fs(); };
    return parts;
  }
  Result<desktop::SiteSyncReport> sync(TaskRunner& runner) {
    return runner.run(desktop::run_site_sync(parts()));
  }

  // The site's name here, or none.
  std::optional<std::string> name_of(const std::string& id) {
    auto p = store().get_profile(id);
    if (!p) return std::nullopt;
    return p->name;
  }
  void save(const Profile& p, std::int64_t at) { ASSERT_TRUE(store().save_profile(p, at)); }
  // The site "holder" on the binary's sshd (root sees this machine's paths), its key trusted.
  void sftp_holder() {
    save(new_site("holder").host("127.0.0.1").port(sync_sshd().port()).user("root").profile(), 100);
    ASSERT_TRUE(keyring_->set(profile_secret_key("holder"), kSshPassword));
    ASSERT_TRUE(store().trust_host_key(
        {"127.0.0.1", sync_sshd().port(), "ssh-ed25519", sync_sshd().fingerprint("ssh-ed25519"), 1}));
  }

 private:
  static Task<Result<RemoteFsPtr>> local_fs() { co_return RemoteFsPtr(LocalFs::make()); }

  TempDir dir_;
  std::shared_ptr<MemorySecretStore> keyring_ = std::make_shared<MemorySecretStore>();
  std::shared_ptr<desktop::AppState> state_ = std::make_shared<desktop::AppState>();
  bool local_ = false;
};

}  // namespace zav::test
