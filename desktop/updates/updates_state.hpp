// Updates: the updater's one managed object for the run: its settings (fixed at start), the
// current UpdateStatus ("off" at start) under its own lock, the staged download (none) under its
// own lock, and the one-permit gate that lets one check run at a time. Each lock is held only to
// copy or replace a value, never across a wait.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "core/async/mutex.hpp"
#include "desktop/updates/update_status.hpp"
#include "platform/update_staging.hpp"
#include "platform/updater_config.hpp"

namespace zav::desktop {

// The update address and the release key the program carries (docs/updates.md).
inline constexpr std::string_view kUpdateEndpoint = "https://admin.zavcourier.com/updates/latest.json";
// The release key's public half: the Base64 of its minisign public-key file (152 characters).
inline constexpr std::string_view kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNkIxNzU5MzFDNzJGQzhBOApSV1NveUMvSE1Wa1hheTBLV0JQYmI4"
    "M1Z3VDdVbnU3RnliK3RWQm9lZmtMblRFNytkMjZSS3k4ago=";

struct UpdatesConfig {
  platform::UpdaterConfig updater{std::string(kUpdateEndpoint), std::string(kUpdatePublicKey), std::nullopt};
  std::string running_version;    // the version this program reports
  std::filesystem::path program;  // the file the update replaces; empty: none known
  // Where the updater's HTTP client runs (not the engine's worker); empty: the app's executor.
  std::function<asio::any_io_executor()> http_executor;
  std::chrono::milliseconds first_wait{std::chrono::seconds(20)};
  std::chrono::milliseconds interval{std::chrono::seconds(3600)};
};

struct Updates {
  explicit Updates(UpdatesConfig c = {}) : config(std::move(c)) {}

  const UpdatesConfig config;
  std::mutex status_mutex;
  UpdateStatus status = UpdateOff{};
  std::mutex staged_mutex;
  std::optional<platform::StagedUpdate> staged;
  AsyncMutex check_gate;
};

}  // namespace zav::desktop
