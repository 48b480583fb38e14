/*
 * Builds an Entry from a path and lstat metadata already fetched, so stat, stat_and_read and list
 * describe files alike.
 */
#include "core/fs/local/local_fs.hpp"

namespace zav {

namespace {
// The last component, trailing "/" ignored; the whole path when there is none ("/").
std::string_view last_component(std::string_view path) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/')
    trimmed.remove_suffix(1);
  auto pos = trimmed.rfind('/');
  std::string_view name = pos == std::string_view::npos ? trimmed : trimmed.substr(pos + 1);
  // "/" leaves an empty name and "a/.." leaves "..", so both keep the whole path.
  if (name.empty() || name == "..") return path;
  return name;
}
}  // namespace

Entry local_entry(std::string_view path, const struct stat& st) {
  Entry e;
  e.path = std::string(path);
  e.name = std::string(last_component(path));
  if (S_ISLNK(st.st_mode))
    e.kind = EntryKind::Symlink;
  else if (S_ISDIR(st.st_mode))
    e.kind = EntryKind::Dir;
  else
    e.kind = EntryKind::File;
  // Sockets, pipes and devices count as File too.
  e.size = e.kind == EntryKind::File ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (st.st_mtim.tv_sec >= 0) e.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  // Owner's write bit only, whoever runs the process.
  e.permissions = (st.st_mode & S_IWUSR) ? "rw-" : "r--";
  e.hidden = e.name.starts_with('.');
  make_name_text(e);
  return e;
}

}  // namespace zav
