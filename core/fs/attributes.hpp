// Permission and owner changes for one selected item and, by scope, what lies below it, through
// any backend's `stat`, `list`, `chmod` and `chown`.
//
// Threads: one coroutine on the caller's task, one backend call at a time. Errors: the first
// failure ends the walk (items changed before it stay changed). Symbolic links are never changed
// and never followed: below a folder they are dropped, and a selected link is refused, because a
// server applies a permission change to the link's target.
#pragma once

#include "core/async/runtime.hpp"
#include "core/enum_text.hpp"
#include "core/error.hpp"
#include "core/fs/remote_fs.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zav {

// What below a selected folder is changed: nothing, everything, files, or folders.
enum class ApplyScope : std::uint8_t { Selected = 0, All = 1, FilesOnly = 2, FoldersOnly = 3 };
// The scope's JSON form.
template <>
struct EnumTexts<ApplyScope> {
  static constexpr EnumText<ApplyScope> values[] = {{ApplyScope::Selected, "selected"},
                                                    {ApplyScope::All, "all"},
                                                    {ApplyScope::FilesOnly, "files_only"},
                                                    {ApplyScope::FoldersOnly, "folders_only"}};
};
static_assert(enum_texts_complete(ApplyScope::FoldersOnly));

struct AttributeChange {
  std::optional<std::uint32_t> fileMode;  // for files and every other non-folder kind
  std::optional<std::uint32_t> dirMode;
  std::optional<std::uint32_t> uid;
  std::optional<std::uint32_t> gid;
  bool operator==(const AttributeChange&) const = default;
};

// Answers how many items passed the scope rule (also when the change holds no values).
Task<Result<std::uint64_t>> apply_attributes(RemoteFs& fs, std::string path, ApplyScope scope,
                                             AttributeChange change);

}  // namespace zav
