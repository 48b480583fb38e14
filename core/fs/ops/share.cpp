/*
 * Maps a virtual path to a local one in two stages. resolve_share_path splits the text, picks the
 * folder by its first piece and checks the remaining pieces against the folder's canonical path;
 * check_share_writable adds the refusals for changes on top of that. The ShareTarget it fills
 * carries root and relative to open_in_share, which has the kernel walk the same pieces again
 * while opening, so the result of the earlier check is not relied on alone.
 */
#include "core/fs/ops/share.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace zav {

namespace {

CoreError leaves() {
  return CoreError::permission("that path leaves the shared folders");
}

// realpath allocates its answer with malloc, hence the free deleter. A path that does not fully
// resolve, such as a dangling link, gives nullopt.
std::optional<std::string> canonical(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> out(::realpath(path.c_str(), nullptr), &std::free);
  if (!out) return std::nullopt;
  return std::string(out.get());
}

// Component-wise: the folder itself or anything below it.
bool inside(std::string_view root, std::string_view path) {
  // The root folder already ends in "/", so the test below would look for a second slash and
  // refuse "/etc".
  if (root == "/") return path.starts_with('/');
  // The slash check keeps /srv/data2 out of /srv/data.
  return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

std::string join(std::string base, std::string_view piece) {
  if (base.empty() || base.back() != '/') base.push_back('/');
  base.append(piece);
  return base;
}

}  // namespace

CoreError check_inside_share() {
  return CoreError::permission("choose a file inside a shared folder");
}

Result<ShareTarget> resolve_share_path(std::span<const SharedFolder> folders, std::string_view path) {
  if (path.empty() || path.front() != '/') return fail(CoreError::path("paths start with /"));
  std::vector<std::string_view> pieces;
  // Empty pieces are dropped: "/docs//a/" gives docs and a.
  for (std::size_t pos = 0; pos <= path.size();) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    if (end > pos) pieces.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  // The explicit length 3 keeps the NUL in the set; read as a C string, the literal would end
  // before it.
  for (std::string_view piece : pieces)
    if (piece == "." || piece == ".." ||
        piece.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos)
      return fail(leaves());
  if (pieces.empty()) {
    ShareTarget list;
    list.is_list = true;
    return list;
  }

  const SharedFolder* folder = nullptr;
  // With duplicate names the first folder wins.
  for (const SharedFolder& f : folders)
    if (f.name == pieces[0]) {
      folder = &f;
      break;
    }
  if (!folder) return fail(CoreError::not_found(fmt::format("no shared folder called {}", pieces[0])));
  auto root = canonical(folder->path);
  if (!root)
    return fail(
        CoreError::not_found(fmt::format("the shared folder {} is missing on this computer", folder->path)));

  // Walk the rest piece by piece from the configured folder; every piece that exists must resolve
  // inside the share. A link that resolves nowhere could carry a write outside: refused.
  std::string local = folder->path;
  bool exists = true;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    local = join(std::move(local), pieces[i]);
    // Once a piece is missing, the later ones are only appended, so a path about to be created
    // still comes out whole.
    if (!exists) continue;
    struct stat st {};
    // lstat sees a dangling link as existing, so canonical() then fails and it is refused; stat
    // would report ENOENT and let it pass as missing.
    if (::lstat(local.c_str(), &st) < 0) {
      // Missing: judged by its nearest existing ancestor, already checked. Anything else (an
      // unreadable folder on the way) cannot be judged, so it is refused.
      if (errno != ENOENT && errno != ENOTDIR) return fail(leaves());
      exists = false;
      continue;
    }
    auto real = canonical(local);
    if (!real || !inside(*root, *real)) return fail(leaves());
  }
  std::string relative;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    if (!relative.empty()) relative.push_back('/');
    relative.append(pieces[i]);
  }
  return ShareTarget{
      false, std::move(local), *folder, pieces.size() == 1, std::move(*root), std::move(relative)};
}

Result<std::string> check_share_writable(std::span<const SharedFolder> folders, std::string_view path) {
  auto target = resolve_share_path(folders, path);
  if (!target) return fail(std::move(target.error()));
  // Tested first because the list has no folder set.
  if (target->is_list)
    return fail(CoreError::permission("the list of shared folders cannot be changed from here"));
  if (target->folder.readOnly)
    return fail(CoreError::permission(fmt::format("{} is shared read-only", target->folder.name)));
  if (target->is_share_root)
    return fail(CoreError::permission("a shared folder itself cannot be changed from here; work inside it"));
  return std::move(target->local_path);
}

Result<UniqueFd> open_in_share(const ShareTarget& target, int flags, unsigned mode) {
  if (target.is_list) return fail(check_inside_share());
  // O_PATH gives a handle that serves only as the starting point of the walk below.
  UniqueFd root(::open(target.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root) return fail(CoreError::from_errno(errno));
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // An empty path would fail with ENOENT, so "." names the share folder itself.
  const char* rest = target.relative.empty() ? "." : target.relative.c_str();
  // EAGAIN can mean that a rename during the walk kept the kernel from proving a ".." stayed
  // beneath the root; the walk is simply tried again.
  long fd;
  do
    fd = ::syscall(SYS_openat2, root.get(), rest, &how, sizeof how);
  while (fd < 0 && errno == EAGAIN);
  if (fd < 0) {
    // EXDEV: the walk would have left the shared folder (a link swapped in after the check).
    if (errno == EXDEV || errno == ELOOP) return fail(leaves());
    return fail(CoreError::from_errno(errno));
  }
  return UniqueFd(static_cast<int>(fd));
}

}  // namespace zav
