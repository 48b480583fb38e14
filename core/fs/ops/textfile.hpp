// Text files for the editor: loading a file of at most 5 MiB of UTF-8 without NUL bytes through any
// backend, and saving it back after checking that nobody changed it since it was opened.
//
// Threads: coroutines on the caller's task, one backend call at a time. Cancellation: none (each
// call uses a token of its own that nothing cancels; abandon by cancelling the awaiting coroutine).
// Errors: refusals are CoreError::Invalid, except a file gone after saving (Transfer) and a size
// mismatch after saving (Integrity); backend errors pass through.
#pragma once

#include "core/async/runtime.hpp"
#include "core/error.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/json/record.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zav {

// 5 × 1024 × 1024 bytes; a file of exactly this size may be edited.
inline constexpr std::uint64_t kEditLimit = 5ull * 1024 * 1024;

struct TextFile {
  std::string path;        // as the caller gave it
  std::string content;     // empty in the answer of a save
  std::uint64_t size = 0;  // bytes read, or bytes written
  std::optional<std::int64_t> modified;
  bool operator==(const TextFile&) const = default;
};

// {"path":…,"content":…,"size":…,"modified":…|null}
std::string text_file_to_json(const TextFile& file);

// Reads at most kEditLimit + 1 bytes: a file that grew past the limit is refused without being
// downloaded whole.
Task<Result<TextFile>> load_text_file(RemoteFs& fs, std::string path);

// On a backend that writes in place, a new file and an existing one whose mode is known (from its
// entry's "rwxr-x---" text, else `known_mode`) are written under a temporary name beside it, checked,
// given that mode and renamed into place: a write cut short leaves the file as it was. Where
// `features().atomic_replace`, the copy replaces the file in one step (the name never goes
// missing); elsewhere a rename refused over the file removes the old one first. Any other
// existing file is written in place, and so is one in a folder that refuses a new file or whose
// staged copy cannot be given the mode. Should the old file go but the copy not take its place,
// the error names the copy that holds the text.
Task<Result<TextFile>> save_text_file(RemoteFs& fs, std::string path, std::string content,
                                      std::optional<std::int64_t> expected_modified,
                                      std::optional<std::uint64_t> expected_size,
                                      std::optional<std::uint32_t> known_mode = std::nullopt);

}  // namespace zav

template <>
struct zav::json::Record<zav::TextFile> {
  static constexpr std::string_view name = "TextFile";
  static auto fields() {
    return std::tuple{field("path", &TextFile::path), field("content", &TextFile::content),
                      field("size", &TextFile::size), field("modified", &TextFile::modified)};
  }
};
