#include "desktop/commands/listings.hpp"

#include "core/fs/local/local_fs.hpp"
#include "core/json/escape.hpp"
#include "core/paths.hpp"
#include "desktop/commands/sessions.hpp"

namespace zav::desktop {
namespace {

// An entry's text besides its texts: member names, punctuation, kind, numbers and flags.
constexpr std::size_t kEntryFixed = 144;

JsonText<Listing> listing_text(std::string_view path, const std::optional<std::string>& parent,
                               const std::vector<Entry>& entries) {
  JsonText<Listing> out;
  std::string& s = out.json;
  // Room for the whole text and the reply's envelope around it, so the text is never moved while
  // it grows or when the envelope is put around it (a large folder's listing is some 20 MB).
  std::size_t size = 96 + path.size() + (parent ? parent->size() : 0);
  for (const Entry& e : entries)
    size += kEntryFixed + e.name.size() + e.path.size() + e.permissions.value_or("").size() +
            e.owner.value_or("").size() + e.group.value_or("").size();
  s.reserve(size);
  s += R"({"path":)";
  json::append_quoted(s, path);
  s += R"(,"parent":)";
  if (parent)
    json::append_quoted(s, *parent);
  else
    s += "null";
  s += R"(,"entries":[)";
  bool first = true;
  for (const Entry& e : entries) {
    if (!first) s += ',';
    first = false;
    json::append(s, e);
  }
  s += "]}";
  return out;
}

}  // namespace

std::optional<std::string> local_parent(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/'))
    path.remove_suffix(1);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos || path == "/") return std::nullopt;
  std::string_view up = path.substr(0, slash);
  while (up.size() > 1 && up.ends_with('/'))
    up.remove_suffix(1);
  if (up.empty()) return std::string("/");
  return std::string(up);
}

Task<Result<JsonText<Listing>>> remote_list(AppState& state, RemotePathArgs args) {
  ZAV_CO_TRY(RemoteFsPtr fs, co_await lookup_session(state, std::move(args.session_id)));
  ZAV_CO_TRY(std::string path, normalize_remote_path(args.path));
  ZAV_CO_TRY(auto entries, co_await fs->list(path));
  std::optional<std::string> parent;
  if (path != "/") parent = remote_parent(path);
  co_return listing_text(path, parent, entries);
}

Task<Result<JsonText<Listing>>> local_list(AppState& state, LocalPathArgs args) {
  (void)state;
  ZAV_CO_TRY_VOID(require_absolute_path(args.path));
  auto local = LocalFs::make();
  ZAV_CO_TRY(auto entries, co_await local->list(args.path));
  co_return listing_text(args.path, local_parent(args.path), entries);
}

}  // namespace zav::desktop
