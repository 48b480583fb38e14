/*
 * Reads and saves the editor's text through load_text_file and save_text_file, for a local path or
 * for an open session. The local commands demand an absolute path and build a fresh LocalFs for
 * the call; the remote ones resolve the session id and then normalise the path. A remote save must
 * pass the Upload access check before the session is looked up. Logging and the activity record
 * come after the save, so a failed one leaves neither.
 */
#include "desktop/commands/text_files.hpp"

#include <sys/stat.h>

#include "core/async/blocking.hpp"
#include "core/fs/local/local_fs.hpp"
#include "core/log/logger.hpp"
#include "core/paths.hpp"
#include "desktop/app_state.hpp"
#include "desktop/commands/sessions.hpp"
#include "desktop/org/site_access.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::commands";

// The permission bits of a local file for the staged save to keep (the local backend's entries do
// not carry them); none when it cannot be read, is no plain file or has set-id or sticky bits.
std::optional<std::uint32_t> local_file_mode(const std::string& path) {
  struct stat st {};
  // lstat looks at a link itself, so a symbolic link is no regular file here and yields no mode. A
  // file with st_mode 0100644 gives 0644, while 0104755 is turned away by the 07000 mask.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07000) != 0)
    return std::nullopt;
  return static_cast<std::uint32_t>(st.st_mode & 0777);
}

}  // namespace

Task<Result<TextFile>> local_read_text(AppState& state, LocalPathArgs args) {
  (void)state;
  ZAV_CO_TRY_VOID(require_absolute_path(args.path));
  auto local = LocalFs::make();
  co_return co_await load_text_file(*local, std::move(args.path));
}

Task<Result<TextFile>> remote_read_text(AppState& state, RemotePathArgs args) {
  ZAV_CO_TRY(RemoteFsPtr fs, co_await lookup_session(state, args.session_id));
  ZAV_CO_TRY(std::string path, normalize_remote_path(args.path));
  co_return co_await load_text_file(*fs, std::move(path));
}

Task<Result<TextFile>> local_write_text(AppState& state, LocalWriteTextArgs args) {
  (void)state;
  ZAV_CO_TRY_VOID(require_absolute_path(args.path));
  auto local = LocalFs::make();
  auto read_mode = [&args] { return local_file_mode(args.path); };
  // The lambda refers to args.path, so this has to finish before the save below moves that string
  // away.
  const auto mode = co_await run_blocking(read_mode);
  ZAV_CO_TRY(TextFile saved, co_await save_text_file(*local, std::move(args.path), std::move(args.content),
                                                     args.expected_modified, args.expected_size, mode));
  ZAV_LOG_INFO(kLogTarget, "editor: saved {} ({} bytes)", saved.path, saved.size);
  co_return saved;
}

Task<Result<TextFile>> remote_write_text(AppState& state, RemoteWriteTextArgs args) {
  ZAV_CO_TRY(auto site_id, co_await require_site_access(state, args.session_id, AccessLevel::Upload));
  ZAV_CO_TRY(RemoteFsPtr fs, co_await lookup_session(state, args.session_id));
  ZAV_CO_TRY(std::string path, normalize_remote_path(args.path));
  // Asked before the save: afterwards the file exists either way, and "edit" could no longer be
  // told from "create_file".
  auto before = co_await fs->stat(path);
  const bool existed = before && *before;
  ZAV_CO_TRY(TextFile saved, co_await save_text_file(*fs, path, std::move(args.content),
                                                     args.expected_modified, args.expected_size));
  ZAV_LOG_INFO(kLogTarget, "editor: saved {} ({} bytes)", saved.path, saved.size);
  report_site_activity(state.org.get(), site_id, existed ? "edit" : "create_file", path,
                       std::string("in the ZAV Courier editor"), saved.size);
  co_return saved;
}

}  // namespace zav::desktop
