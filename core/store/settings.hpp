// The application settings: one record with 22 camelCase keys and its parts, kept as one JSON
// document in the `settings` table. No copy is held in memory: every consumer loads the record
// when it needs a value (Store::load_settings) and reads only its own keys, so a saved change
// takes effect at each consumer's next load. Plain values: no locking, no I/O.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/enum_text.hpp"
#include "core/store/transfer_job.hpp"

namespace zav {

enum class Theme : std::uint8_t { System, Light, Dark };
template <>
struct EnumTexts<Theme> {
  static constexpr std::string_view name = "Theme";
  static constexpr EnumText<Theme> values[] = {
      {Theme::System, "system"}, {Theme::Light, "light"}, {Theme::Dark, "dark"}};
};
static_assert(enum_texts_complete(Theme::Dark));

enum class AiProvider : std::uint8_t { Anthropic, OpenaiCompatible };
template <>
struct EnumTexts<AiProvider> {
  static constexpr std::string_view name = "AiProvider";
  static constexpr EnumText<AiProvider> values[] = {{AiProvider::Anthropic, "anthropic"},
                                                    {AiProvider::OpenaiCompatible, "openai_compatible"}};
};
static_assert(enum_texts_complete(AiProvider::OpenaiCompatible));

// A user-defined AI provider connection; its key is the secret "ai:{id}".
struct AiConnection {
  std::string id;
  std::string name;
  AiProvider provider = AiProvider::Anthropic;
  std::string baseUrl;  // used trimmed, without trailing "/"; no default address
  std::string model;
  bool operator==(const AiConnection&) const = default;
};

// Daily window of local hours [fromHour, toHour) in which the bandwidth limits apply.
struct LimitSchedule {
  std::uint8_t fromHour = 0;
  std::uint8_t toHour = 0;
  bool operator==(const LimitSchedule&) const = default;
};

struct WatchRule {
  std::string id;
  std::string localPath;
  std::string profileId;
  std::string remotePath;
  bool enabled = true;
  std::vector<std::string> exclude;  // wildcard patterns, compared without regard to case
  bool operator==(const WatchRule&) const = default;
};

struct SiteSyncConfig {
  std::string profileId;
  std::string path;
  bool includePasswords = false;
  std::optional<std::int64_t> lastSync;  // seconds since the Unix epoch
  bool operator==(const SiteSyncConfig&) const = default;
};

struct SharedFolder {
  std::string name;  // first segment of the paths that reach it
  std::string path;
  bool readOnly = false;
  bool operator==(const SharedFolder&) const = default;
};

struct RemoteAccess {
  bool enabled = false;
  std::vector<SharedFolder> folders;
  bool operator==(const RemoteAccess&) const = default;
};

// Members carry the document's own camelCase keys, so the record reads as the page sees it.
struct Settings {
  std::uint64_t maxConcurrent = 10;
  std::uint64_t maxPerServer = 6;
  std::uint32_t maxAttempts = 5;
  ConflictPolicy defaultConflictPolicy = ConflictPolicy::Ask;
  bool verifyByDefault = false;
  bool showHidden = false;
  std::uint64_t connectTimeoutSecs = 20;
  Theme theme = Theme::System;
  std::vector<AiConnection> aiConnections;
  std::optional<std::string> aiActive;
  bool hoverPreview = true;
  bool autoUpdate = true;
  std::optional<std::string> updateUrl;
  std::uint32_t limitsVersion = 1;      // a stored document without the key reads 0
  std::uint64_t uploadLimitKbps = 0;    // units of 1024 bytes per second; 0 is no limit
  std::uint64_t downloadLimitKbps = 0;  // same unit
  std::optional<LimitSchedule> limitSchedule;
  bool notify = true;
  std::vector<WatchRule> watches;
  std::optional<SiteSyncConfig> siteSync;
  std::optional<std::string> orgServerUrl;  // none: the built-in server
  RemoteAccess remoteAccess;
  bool operator==(const Settings&) const = default;
};

// Numeric settings as their consumers use them. Every conversion saturates: a huge stored value
// becomes the largest usable one, never a wrapped small one or "unlimited".
// The connect time-out, at least 3 seconds and small enough for any clock arithmetic.
std::chrono::seconds connect_timeout(const Settings& s);
// Bandwidth limits in bytes per second; 0 is no limit.
std::uint64_t upload_limit_bytes_per_sec(const Settings& s);
std::uint64_t download_limit_bytes_per_sec(const Settings& s);
// Whether the bandwidth limits apply at the local hour (0..23) under the daily window.
bool limits_apply_at_hour(const Settings& s, unsigned hour);

}  // namespace zav
