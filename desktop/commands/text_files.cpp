#include "desktop/commands/text_files.hpp"

#include "core/fs/local/local_fs.hpp"
#include "core/log/logger.hpp"
#include "core/paths.hpp"
#include "desktop/app_state.hpp"
#include "desktop/commands/sessions.hpp"
#include "desktop/org/site_access.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::commands";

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
  ZAV_CO_TRY(TextFile saved, co_await save_text_file(*local, std::move(args.path), std::move(args.content),
                                                     args.expected_modified, args.expected_size));
  ZAV_LOG_INFO(kLogTarget, "editor: saved {} ({} bytes)", saved.path, saved.size);
  co_return saved;
}

Task<Result<TextFile>> remote_write_text(AppState& state, RemoteWriteTextArgs args) {
  ZAV_CO_TRY(auto site_id, co_await require_site_access(state, args.session_id, AccessLevel::Upload));
  ZAV_CO_TRY(RemoteFsPtr fs, co_await lookup_session(state, args.session_id));
  ZAV_CO_TRY(std::string path, normalize_remote_path(args.path));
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
