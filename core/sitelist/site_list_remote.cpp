#include "core/sitelist/site_list_remote.hpp"

#include "core/async/cancel.hpp"
#include "core/io/memory_stream.hpp"

namespace zav {
namespace {

Task<Result<Bytes>> download_whole(RemoteFs& fs, std::string path) {
  BufferSink sink;
  CancellationToken never;
  ZAV_CO_TRY_VOID(co_await fs.download(std::move(path), 0, sink, never));
  co_return std::move(sink.bytes());
}

Task<Result<bool>> exists(RemoteFs& fs, std::string path) {
  ZAV_CO_TRY(auto entry, co_await fs.stat(std::move(path)));
  co_return entry.has_value();
}

// A missing file is already gone.
Task<Status> remove_if_there(RemoteFs& fs, std::string path) {
  auto removed = co_await fs.remove_file(std::move(path));
  if (!removed && !is_not_found(removed.error())) co_return removed;
  co_return Status{};
}

// Where the rename refuses a taken name: old aside, new in, aside removed.
Task<Status> put_in_place_by_aside(RemoteFs& fs, const std::string& staging, const std::string& path) {
  const std::string aside = site_list_aside_path(path);
  ZAV_CO_TRY(bool path_there, co_await exists(fs, path));
  if (!path_there) {
    // Nothing at the path (first write, or an earlier run stopped between its renames): the
    // aside copy, if any, is the last good file and goes only once the new one is in.
    ZAV_CO_TRY_VOID(co_await fs.rename(staging, path));
    co_return co_await remove_if_there(fs, aside);
  }
  // The path holds the good file, so an aside copy left by an earlier run is stale.
  ZAV_CO_TRY_VOID(co_await remove_if_there(fs, aside));
  ZAV_CO_TRY_VOID(co_await fs.rename(path, aside));
  auto moved = co_await fs.rename(staging, path);
  if (!moved) {
    auto restored = co_await fs.rename(aside, path);
    (void)restored;  // the aside copy is still read when this fails too
    co_return moved;
  }
  co_return co_await remove_if_there(fs, aside);
}

}  // namespace

std::string site_list_staging_path(const std::string& path) {
  return path + ".zavpart";
}
std::string site_list_aside_path(const std::string& path) {
  return path + ".zavold";
}

Task<Result<std::optional<Bytes>>> read_site_list_bytes(RemoteFs& fs, std::string path) {
  ZAV_CO_TRY(bool there, co_await exists(fs, path));
  if (!there) {
    std::string aside = site_list_aside_path(path);
    ZAV_CO_TRY(bool aside_there, co_await exists(fs, aside));
    if (!aside_there) co_return std::optional<Bytes>{};
    path = std::move(aside);
  }
  ZAV_CO_TRY(Bytes bytes, co_await download_whole(fs, std::move(path)));
  co_return std::optional<Bytes>(std::move(bytes));
}

Task<Status> write_site_list_bytes(RemoteFs& fs, std::string path, Bytes bytes) {
  ZAV_CO_TRY_VOID(co_await fs.create_dir_all(fs.parent_path(path)));
  const std::string staging = site_list_staging_path(path);
  {
    SpanSource source(bytes);
    CancellationToken never;
    ZAV_CO_TRY_VOID(co_await fs.upload(staging, 0, source, never));
  }
  const FsFeatures features = fs.features();
  if (features.atomic_replace) co_return co_await fs.replace(staging, path);
  if (features.rename_replaces) co_return co_await fs.rename(staging, path);
  co_return co_await put_in_place_by_aside(fs, staging, path);
}

}  // namespace zav
