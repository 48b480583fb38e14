// The folder listings the page browses with: remote_list (a folder of a session's site, its path
// normalised) and local_list (a folder of this computer, its path used as sent). Both answer a
// Listing {path, parent, entries}: entries in the backend's order, hidden ones included; parent
// null at the top. They read only: no access check, no activity, no log line.
// The answer is written straight into its text, entry by entry, with no second copy of the list.
// Threads: tasks on the runtime; the listing runs on the command's own reference to the backend.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/async/task.hpp"
#include "core/fs/entry.hpp"
#include "desktop/commands/json_text.hpp"
#include "desktop/commands/state_params.hpp"

namespace zav::desktop {

struct Listing {
  std::string path;
  std::optional<std::string> parent;
  std::vector<Entry> entries;
};

struct RemotePathArgs {
  std::string session_id;
  std::string path;
};
struct LocalPathArgs {
  std::string path;
};

// The folder above a local path (trailing separators ignored); none for "/" and for a bare name.
std::optional<std::string> local_parent(std::string_view path);

Task<Result<JsonText<Listing>>> remote_list(AppState& state, RemotePathArgs args);
Task<Result<JsonText<Listing>>> local_list(AppState& state, LocalPathArgs args);

}  // namespace zav::desktop

template <>
struct zav::json::Record<zav::desktop::Listing> {
  static constexpr std::string_view name = "Listing";
  static auto fields() {
    using L = zav::desktop::Listing;
    return std::tuple{field("path", &L::path), field("parent", &L::parent), field("entries", &L::entries)};
  }
};
template <>
struct zav::json::Record<zav::desktop::RemotePathArgs> {
  static constexpr std::string_view name = "RemotePathArgs";
  static auto fields() {
    using A = zav::desktop::RemotePathArgs;
    return std::tuple{field("sessionId", &A::session_id), field("path", &A::path)};
  }
};
template <>
struct zav::json::Record<zav::desktop::LocalPathArgs> {
  static constexpr std::string_view name = "LocalPathArgs";
  static auto fields() { return std::tuple{field("path", &zav::desktop::LocalPathArgs::path)}; }
};
