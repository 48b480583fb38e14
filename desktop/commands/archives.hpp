// Server-side archives on an SSH session: remote_extract (unpack a .zip or tar archive into a
// folder, never over existing files: "unzip -n", "tar --keep-old-files") and remote_compress (pack
// items of one folder into a new zip or tar.gz, tar.gz when the server has no zip; an existing
// archive is never replaced). The command lines are built with every path and name single-quoted
// and no operand able to pass for an option: the paths must be absolute or begin with "./", and
// the names follow "--"; unzip's archive name has its wildcards escaped, so it opens only that file. Both ask
// "full" access of a department site and use the session's backend as it is, never connecting it again.
// Threads: tasks on the runtime; the session map is locked only to look the session up.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/task.hpp"
#include "core/json/record.hpp"
#include "desktop/commands/state_params.hpp"

namespace zav::desktop {

enum class ArchiveFormat : std::uint8_t { Zip, TarGz };

struct RemoteExtractArgs {
  std::string session_id;
  std::string archive;
  std::string dest;
};
struct RemoteCompressArgs {
  std::string session_id;
  std::vector<std::string> paths;
  std::string archive;
  ArchiveFormat format = ArchiveFormat::Zip;
};

// The line that unpacks `archive` into `dest`, chosen by the archive's ending (any letter case);
// none for an ending it does not know.
std::optional<std::string> extract_command(std::string_view archive, std::string_view dest);

Task<Status> remote_extract(AppState& state, RemoteExtractArgs args);
Task<Result<std::string>> remote_compress(AppState& state, RemoteCompressArgs args);

}  // namespace zav::desktop

template <>
struct zav::json::Enum<zav::desktop::ArchiveFormat> {
  static constexpr std::string_view name = "ArchiveFormat";
  static constexpr EnumText<zav::desktop::ArchiveFormat> values[] = {
      {zav::desktop::ArchiveFormat::Zip, "zip"}, {zav::desktop::ArchiveFormat::TarGz, "tar_gz"}};
};
template <>
struct zav::json::Record<zav::desktop::RemoteExtractArgs> {
  static constexpr std::string_view name = "RemoteExtractArgs";
  static auto fields() {
    using A = zav::desktop::RemoteExtractArgs;
    return std::tuple{field("sessionId", &A::session_id), field("archive", &A::archive),
                      field("dest", &A::dest)};
  }
};
template <>
struct zav::json::Record<zav::desktop::RemoteCompressArgs> {
  static constexpr std::string_view name = "RemoteCompressArgs";
  static auto fields() {
    using A = zav::desktop::RemoteCompressArgs;
    return std::tuple{field("sessionId", &A::session_id), field("paths", &A::paths),
                      field("archive", &A::archive), field("format", &A::format)};
  }
};
