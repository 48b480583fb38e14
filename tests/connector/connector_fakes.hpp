// Fakes around the connector: the saved sites and settings, the secrets, the organisation hooks and
// backend factories that record what they were handed and answer an in-memory backend.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/connector/backend_factories.hpp"
#include "core/connector/connector_sources.hpp"
#include "core/connector/org_hooks.hpp"
#include "core/net/http_client.hpp"
#include "tests/support/memory_fs.hpp"

namespace zav::test {

// An absent key answers success with an empty optional, not an error. This lets a test tell "no
// password stored" from a keyring that cannot be read, which is what `failure` stands for.
class MapSecrets : public SecretLookup {
 public:
  std::map<std::string, std::string> entries;
  // Keys in the order they were asked for, noted before `failure` is checked, so a failing lookup
  // leaves its trace too.
  std::vector<std::string> asked;
  std::optional<CoreError> failure;
  Task<Result<std::optional<std::string>>> get(std::string key) override {
    asked.push_back(key);
    if (failure) co_return fail(*failure);
    auto it = entries.find(key);
    if (it == entries.end()) co_return std::optional<std::string>{};
    co_return std::optional<std::string>(it->second);
  }
};

class FakeSites : public SiteSource {
 public:
  std::map<std::string, Profile> sites;
  Settings settings;
  std::optional<CoreError> settings_failure;
  Task<Result<Profile>> get_profile(std::string id) override {
    auto it = sites.find(id);
    if (it == sites.end()) co_return fail(CoreError::not_found("profile " + id));
    co_return it->second;
  }
  Task<Result<Settings>> load_settings() override {
    if (settings_failure) co_return fail(*settings_failure);
    co_return settings;
  }
};

class FakeOrgHooks : public OrgConnectorHooks {
 public:
  // Starts as a success that holds nothing, the case where the organisation has no login for the
  // site. Assign `fail(...)` to make the hook itself fail.
  Result<std::optional<OrgSiteCredentials>> credentials = std::optional<OrgSiteCredentials>{};
  Result<DeviceEndpoint> endpoint = DeviceEndpoint{};
  std::vector<std::string> calls;  // "site_credentials:{id}", "device_endpoint:{id}"
  Task<Result<std::optional<OrgSiteCredentials>>> site_credentials(Profile site) override {
    calls.push_back("site_credentials:" + site.id);
    co_return credentials;
  }
  Task<Result<DeviceEndpoint>> device_endpoint(Profile site) override {
    calls.push_back("device_endpoint:" + site.id);
    co_return endpoint;
  }
};

// Factories for every protocol that keep the arguments of their last call and answer a memory
// backend, or `failure` when set.
struct RecordingFactories {
  // Each slot is empty until its factory is called, so an empty slot shows that no backend was
  // requested. A later call overwrites the earlier one; reset the slot before checking that a
  // second connect stopped early.
  std::optional<SftpConnectArgs> sftp;
  std::optional<FtpConnectArgs> ftp;
  std::optional<WebDavConnectArgs> webdav;
  std::optional<S3ConnectArgs> s3;
  std::optional<DeviceConnectArgs> device;
  std::optional<CoreError> failure;

  // The factories keep a pointer to this object, so it must stay in place and outlive every
  // connector built from them. In return, a `failure` set after make() still takes effect.
  BackendFactories make() {
    BackendFactories f;
    f.sftp = record(&RecordingFactories::sftp);
    f.ftp = record(&RecordingFactories::ftp);
    f.webdav = record(&RecordingFactories::webdav);
    f.s3 = record(&RecordingFactories::s3);
    f.device = record(&RecordingFactories::device);
    return f;
  }

 private:
  template <class Args>
  BackendFactory<Args> record(std::optional<Args> RecordingFactories::*slot) {
    // The member pointer selects the slot, so one template serves all the protocols. The captures
    // live in the closure, not in the coroutine's frame, so the factory object must exist until
    // its task has finished.
    return [this, slot](Args args) -> Task<Result<RemoteFsPtr>> {
      this->*slot = std::move(args);
      if (failure) co_return fail(*failure);
      co_return RemoteFsPtr(MemoryFs::make());
    };
  }
};

}  // namespace zav::test
