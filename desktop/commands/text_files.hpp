// The editor's back end: local_read_text / remote_read_text (a whole UTF-8 file of at most 5 MiB)
// and local_write_text / remote_write_text (written back after checking that nobody changed it
// since it was read). The checks themselves are core/fs/ops/textfile.hpp; these add the path rules, the
// session and access steps, the log line and, for a site, the activity record ("edit" or
// "create_file").
// Threads: tasks on the runtime.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/async/task.hpp"
#include "core/fs/ops/textfile.hpp"
#include "desktop/commands/listings.hpp"
#include "desktop/commands/state_params.hpp"

namespace zav::desktop {

struct LocalWriteTextArgs {
  std::string path;
  std::string content;
  std::optional<std::int64_t> expected_modified;
  std::optional<std::uint64_t> expected_size;
};
struct RemoteWriteTextArgs {
  std::string session_id;
  std::string path;
  std::string content;
  std::optional<std::int64_t> expected_modified;
  std::optional<std::uint64_t> expected_size;
};

Task<Result<TextFile>> local_read_text(AppState& state, LocalPathArgs args);
Task<Result<TextFile>> remote_read_text(AppState& state, RemotePathArgs args);
Task<Result<TextFile>> local_write_text(AppState& state, LocalWriteTextArgs args);
Task<Result<TextFile>> remote_write_text(AppState& state, RemoteWriteTextArgs args);

}  // namespace zav::desktop

template <>
struct zav::json::Record<zav::desktop::LocalWriteTextArgs> {
  static constexpr std::string_view name = "LocalWriteTextArgs";
  static auto fields() {
    using A = zav::desktop::LocalWriteTextArgs;
    return std::tuple{field("path", &A::path), field("content", &A::content),
                      field("expectedModified", &A::expected_modified),
                      field("expectedSize", &A::expected_size)};
  }
};
template <>
struct zav::json::Record<zav::desktop::RemoteWriteTextArgs> {
  static constexpr std::string_view name = "RemoteWriteTextArgs";
  static auto fields() {
    using A = zav::desktop::RemoteWriteTextArgs;
    return std::tuple{field("sessionId", &A::session_id), field("path", &A::path),
                      field("content", &A::content), field("expectedModified", &A::expected_modified),
                      field("expectedSize", &A::expected_size)};
  }
};
