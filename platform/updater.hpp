// The updater: asks the update address for its manifest (docs/updates.md), answers whether it
// offers a version above the running one for this platform, and downloads that build into a
// staged file (update_staging.hpp) that it checks: the manifest's size, the minisign signature by
// the updater's key, an ELF program for this machine. Progress goes to a callback per piece.
//
// The key and address are the program's own (built in); tests hand in a test key and address
// through UpdaterConfig, which nothing the page or a user sends can change.
//
// Errors (texts the status shows): "the update address is not a valid URL: {}", "the update server
// answered with status {}", "Download request failed with status: {}", "the update {} has no build
// for {}", "the download was interrupted: {}", "the download has {} bytes, not the {} the manifest
// gives", the manifest reader's, the verifier's (minisign.hpp) and the ELF check's (elf_check.hpp).
// Network failures are the HTTP client's. A failed download leaves nothing on disk.
// Threads: one check or download at a time per Updater; any executor.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/task.hpp"
#include "core/error.hpp"
#include "core/net/http_client.hpp"
#include "platform/minisign.hpp"
#include "platform/update_manifest.hpp"
#include "platform/update_staging.hpp"
#include "platform/updater_config.hpp"

namespace zav::platform {

// A newer version the manifest offers for this platform.
struct UpdateOffer {
  std::string version;
  std::optional<std::string> notes;
  UpdateBuild build;
};

// Bytes received so far and the announced length (none when the server gives none).
using UpdateProgress = std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)>;

class Updater {
 public:
  static Result<std::shared_ptr<Updater>> create(asio::any_io_executor executor, UpdaterConfig config);

  // None when the manifest's version is not above `running_version`.
  Task<Result<std::optional<UpdateOffer>>> check(std::string running_version);
  // The build downloaded into `folder` (an unnamed staged file there) and verified.
  Task<Result<StagedUpdate>> download(UpdateOffer offer, std::filesystem::path folder,
                                      UpdateProgress progress);

 private:
  Updater(std::shared_ptr<HttpClient> client, UpdaterConfig config, MinisignKey key)
      : client_(std::move(client)), config_(std::move(config)), key_(key) {}
  std::shared_ptr<HttpClient> client_;
  UpdaterConfig config_;
  MinisignKey key_;
};

}  // namespace zav::platform
