// The directory entry that every backend's `list` and `stat` answer, and its JSON form.
// Plain values: no threads, no I/O. Writing cannot fail.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zav {

// Only `Dir` is a folder anywhere in the system: generic code never follows or descends into a
// `Symlink`. The numbers are the kinds' codes.
enum class EntryKind : std::uint8_t { File = 0, Dir = 1, Symlink = 2, Other = 3 };

// "file", "dir", "symlink", "other".
std::string_view entry_kind_text(EntryKind kind);
std::optional<EntryKind> entry_kind_from_text(std::string_view text);

struct Entry {
  std::string name;  // last path component
  std::string path;  // full path on the same backend, ready to be passed back to it
  EntryKind kind = EntryKind::File;
  std::uint64_t size = 0;                  // bytes; 0 for folders and links
  std::optional<std::int64_t> modified;    // whole Unix seconds; absent when unknown
  std::optional<std::string> permissions;  // "rwxr-x---" form, or "r--"/"rw-" for local files
  bool hidden = false;
  std::optional<std::string> owner;
  std::optional<std::string> group;

  bool is_dir() const { return kind == EntryKind::Dir; }
  bool operator==(const Entry&) const = default;
};

// {"name":…,"path":…,"kind":…,"size":…,"modified":…|null,"permissions":…|null,"hidden":…,
//  "owner":…|null,"group":…|null}: every key present, in that order.
std::string entry_to_json(const Entry& e);
// "[" entries joined by "," "]"; "[]" when empty.
std::string entries_to_json(std::span<const Entry> entries);

}  // namespace zav
