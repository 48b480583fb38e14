#include "desktop/commands/archives.hpp"

#include <fmt/format.h>

#include "core/fs/ops/archive.hpp"
#include "core/fs/tool_runner.hpp"
#include "core/log/logger.hpp"
#include "core/paths.hpp"
#include "desktop/app_state.hpp"
#include "desktop/commands/sessions.hpp"
#include "desktop/org/site_access.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::terminal";

struct ExtractLine {
  std::string_view ending;
  std::string_view tool;  // the tool and its options; the operands follow
  bool zip;
};
// Tested in this order; none of them replaces a file that is already there.
constexpr ExtractLine kExtractLines[] = {
    {".zip", "unzip -n -q", true},
    {".tar.gz", "tar --keep-old-files -xzf", false},
    {".tgz", "tar --keep-old-files -xzf", false},
    {".tar.bz2", "tar --keep-old-files -xjf", false},
    {".tbz2", "tar --keep-old-files -xjf", false},
    {".tar.xz", "tar --keep-old-files -xJf", false},
    {".txz", "tar --keep-old-files -xJf", false},
    {".tar", "tar --keep-old-files -xf", false},
};

// unzip expands wildcards in the archive's name and would open another archive that matches;
// each wildcard character is written as a one-character class, which matches only itself.
std::string unzip_literal(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '*' || c == '?' || c == '[') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

// An operand of a server command must not pass for an option or depend on a shell's idea of where
// it is: absolute, or explicitly relative with "./".
Status require_operand_path(std::string_view path) {
  if (path.starts_with('/') || path.starts_with("./")) return {};
  return fail(CoreError::path(fmt::format("{} must be an absolute path (or begin with ./)", path)));
}

// The session's backend as it is, after the organisation's "full" and the exec capability.
Task<Result<RemoteFsPtr>> require_ssh_session(AppState& state, const std::string& session_id) {
  ZAV_CO_TRY(SessionInfo info, co_await session_info(state, session_id));
  if (info.profile_id)
    ZAV_CO_TRY_VOID(check_site_access(state.org.get(), *info.profile_id, AccessLevel::Full));
  if (!info.fs->features().exec)
    co_return fail(CoreError::protocol("compressing on the server needs an SFTP (SSH) site"));
  co_return std::move(info.fs);
}

// Reports the change when the session (still there) belongs to a saved site.
Task<void> report_archive_activity(AppState& state, const std::string& session_id, std::string action,
                                   std::string path, std::string details) {
  auto info = co_await session_info(state, session_id);
  if (info)
    report_site_activity(state.org.get(), info->profile_id, std::move(action), std::move(path),
                         std::move(details));
}

}  // namespace

std::optional<std::string> extract_command(std::string_view archive, std::string_view dest) {
  std::string lower(archive);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const ExtractLine& line : kExtractLines) {
    if (!std::string_view(lower).ends_with(line.ending)) continue;
    if (line.zip)
      return fmt::format("{} {} -d {}", line.tool, shell_quote(unzip_literal(archive)), shell_quote(dest));
    return fmt::format("{} {} -C {}", line.tool, shell_quote(archive), shell_quote(dest));
  }
  return std::nullopt;
}

Task<Status> remote_extract(AppState& state, RemoteExtractArgs args) {
  ZAV_CO_TRY(RemoteFsPtr fs, co_await require_ssh_session(state, args.session_id));
  auto command = extract_command(args.archive, args.dest);
  if (!command)
    co_return fail(CoreError::invalid(
        "not an archive ZAV Courier can extract (.zip, .tar, .tar.gz, .tgz, .tar.bz2, .tar.xz)"));
  ZAV_CO_TRY_VOID(require_operand_path(args.archive));
  ZAV_CO_TRY_VOID(require_operand_path(args.dest));
  ZAV_CO_TRY_VOID(co_await fs->create_dir_all(args.dest));
  ZAV_CO_TRY_VOID(co_await run_archive_tool(*fs, std::move(*command)));
  ZAV_LOG_INFO(kLogTarget, "server: extracted {} into {}", args.archive, args.dest);
  co_await report_archive_activity(state, args.session_id, "extract", args.archive,
                                   fmt::format("into {}", args.dest));
  co_return Status{};
}

Task<Result<std::string>> remote_compress(AppState& state, RemoteCompressArgs args) {
  ZAV_CO_TRY(RemoteFsPtr fs, co_await require_ssh_session(state, args.session_id));
  if (args.paths.empty()) co_return fail(CoreError::invalid("nothing selected"));
  ZAV_CO_TRY_VOID(require_operand_path(args.archive));
  const std::string folder = fs->parent_path(args.paths.front());
  std::vector<std::string> names;
  for (const std::string& path : args.paths) {
    ZAV_CO_TRY_VOID(require_operand_path(path));
    if (fs->parent_path(path) != folder) co_return fail(CoreError::invalid("select items from one folder"));
    names.push_back(file_name_of(path));
  }

  bool zip = args.format == ArchiveFormat::Zip;
  std::string archive = args.archive;
  if (zip) {
    auto probe = co_await fs->exec("command -v zip");
    if (!probe || probe->status != 0u) {
      // No zip on the server: a tar.gz of the same name instead.
      zip = false;
      if (archive.ends_with(".zip")) archive.resize(archive.size() - 4);
      archive += ".tar.gz";
    }
  }
  // zip runs inside the folder, so an archive given as "./…" lands there.
  const std::string made_at =
      zip && archive.starts_with("./") ? fs->join_path(folder, std::string_view(archive).substr(2)) : archive;
  ZAV_CO_TRY(auto existing, co_await fs->stat(made_at));
  if (existing) co_return fail(CoreError::invalid(fmt::format("{} already exists", archive)));
  ZAV_CO_TRY_VOID(co_await run_archive_tool(*fs, tar_command(archive, names, folder, zip)));
  ZAV_LOG_INFO(kLogTarget, "server: created {}", archive);
  co_await report_archive_activity(state, args.session_id, "compress", archive,
                                   fmt::format("{} item(s) zipped", args.paths.size()));
  co_return archive;
}

}  // namespace zav::desktop
