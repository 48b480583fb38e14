// The directory entry that every backend's `list` and `stat` answer, and its JSON form (declared
// for core/json: written with every key, null for absent values; read with "name", "path",
// "kind", "size" and "hidden" required). Plain values: no threads, no I/O. Writing cannot fail.
#pragma once

#include "core/enum_text.hpp"
#include "core/error.hpp"
#include "core/json/record.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zav {

// Only `Dir` is a folder anywhere in the system: generic code never follows or descends into a
// `Symlink`. The numbers are the kinds' codes.
enum class EntryKind : std::uint8_t { File = 0, Dir = 1, Symlink = 2, Other = 3 };
template <>
struct EnumTexts<EntryKind> {
  static constexpr EnumText<EntryKind> values[] = {{EntryKind::File, "file"},
                                                   {EntryKind::Dir, "dir"},
                                                   {EntryKind::Symlink, "symlink"},
                                                   {EntryKind::Other, "other"}};
};
static_assert(enum_texts_complete(EntryKind::Other));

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
  // The name shown is not certainly the file's own: its bytes were not UTF-8 (U+FFFD stands in for
  // them) or it holds U+FFFD itself. Paths from the page holding U+FFFD are refused, so an
  // operation on such an entry never reaches another file.
  bool lossy = false;

  bool is_dir() const { return kind == EntryKind::Dir; }
  bool operator==(const Entry&) const = default;
};

// What a backend does to every entry it lists or looks at before it answers: a name or path that
// is not exact UTF-8 text (`text::is_exact_text`) is made valid UTF-8, invalid bytes as U+FFFD,
// and the entry marked `lossy`.
void make_name_text(Entry& e);

// {"name":…,"path":…,"kind":…,"size":…,"modified":…|null,"permissions":…|null,"hidden":…,
//  "owner":…|null,"group":…|null,"lossy":…}: every key present, in that order ("lossy" may be
//  absent when read).
std::string entry_to_json(const Entry& e);
// "[" entries joined by "," "]"; "[]" when empty.
std::string entries_to_json(std::span<const Entry> entries);
// One entry from its JSON form (as the device protocol answers it); CoreError::Invalid otherwise.
Result<Entry> entry_from_json(std::string_view text);

}  // namespace zav

template <>
struct zav::json::Record<zav::Entry> {
  static constexpr std::string_view name = "Entry";
  static auto fields() {
    return std::tuple{field("name", &Entry::name),         field("path", &Entry::path),
                      field("kind", &Entry::kind),         field("size", &Entry::size),
                      field("modified", &Entry::modified), field("permissions", &Entry::permissions),
                      field("hidden", &Entry::hidden),     field("owner", &Entry::owner),
                      field("group", &Entry::group),       field("lossy", &Entry::lossy, json::defaulted)};
  }
};
