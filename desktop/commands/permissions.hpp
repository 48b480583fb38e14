// The permissions dialog's commands: remote_set_attrs (items on a session's site; asks "full"
// access, reports one "permissions" activity per target and logs one summary line) and
// local_set_attrs (items on this computer; absolute paths only, no access check, record or log).
// Each target is expanded by its scope (core/fs/attributes.hpp); targets are handled in order and
// the first failure ends the command, leaving what was changed before it. The answer is the number
// of items handled.
// Threads: tasks on the runtime; backend calls one after another on the command's own reference.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.hpp"
#include "core/fs/attributes.hpp"
#include "desktop/commands/state_params.hpp"

namespace zav::desktop {

struct LocalSetAttrsArgs {
  std::vector<std::string> targets;
  std::optional<std::uint32_t> file_mode;
  std::optional<std::uint32_t> dir_mode;
  std::optional<std::uint32_t> uid;
  std::optional<std::uint32_t> gid;
  ApplyScope apply = ApplyScope::Selected;
};
// The same change on a session's site.
struct RemoteSetAttrsArgs : LocalSetAttrsArgs {
  std::string session_id;
};

// "rwxr-xr-x" for 0o755: the nine low bits only.
std::string permission_text(std::uint32_t mode);

// The activity details of a change: "files rw-r--r-- (644), folders …, owner N, group N" for the
// values given, "" for none.
std::string attribute_details(const AttributeChange& change);

Task<Result<std::uint64_t>> remote_set_attrs(AppState& state, RemoteSetAttrsArgs args);
Task<Result<std::uint64_t>> local_set_attrs(AppState& state, LocalSetAttrsArgs args);

}  // namespace zav::desktop

template <>
struct zav::json::Record<zav::desktop::LocalSetAttrsArgs> {
  static constexpr std::string_view name = "LocalSetAttrsArgs";
  static auto fields() {
    using A = zav::desktop::LocalSetAttrsArgs;
    return std::tuple{field("targets", &A::targets),  field("fileMode", &A::file_mode),
                      field("dirMode", &A::dir_mode), field("uid", &A::uid),
                      field("gid", &A::gid),          field("apply", &A::apply)};
  }
};
template <>
struct zav::json::Record<zav::desktop::RemoteSetAttrsArgs> {
  static constexpr std::string_view name = "RemoteSetAttrsArgs";
  static auto fields() {
    using A = zav::desktop::RemoteSetAttrsArgs;
    return std::tuple{
        field("sessionId", &A::session_id), field("targets", &A::targets), field("fileMode", &A::file_mode),
        field("dirMode", &A::dir_mode),     field("uid", &A::uid),         field("gid", &A::gid),
        field("apply", &A::apply)};
  }
};
