#include "core/fs/ops/textfile.hpp"

#include "core/async/cancel.hpp"
#include "core/io/memory_stream.hpp"
#include "core/json/json.hpp"
#include "core/paths.hpp"
#include "core/text/utf8.hpp"
#include "core/text/uuid.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zav {

namespace {
constexpr std::uint64_t kEditLimitMb = kEditLimit / (1024 * 1024);

// "rwxr-x---" as 0750; none for any other text (a backend that reports less, or special bits).
std::optional<std::uint32_t> mode_of_text(const std::optional<std::string>& text) {
  static constexpr std::string_view kLetters = "rwxrwxrwx";
  if (!text || text->size() != kLetters.size()) return std::nullopt;
  std::uint32_t mode = 0;
  for (std::size_t i = 0; i < kLetters.size(); ++i) {
    if ((*text)[i] == kLetters[i])
      mode |= 0400u >> i;
    else if ((*text)[i] != '-')
      return std::nullopt;
  }
  return mode;
}

Task<Result<std::uint64_t>> upload_text(RemoteFs& fs, const std::string& path, const std::string& content) {
  SpanSource source{std::string_view(content)};
  CancellationToken never;
  co_return co_await fs.upload(path, 0, source, never);
}

bool is_refusal(const CoreError& e) {
  return e.is(CoreError::Kind::Permission) ||
         (e.is(CoreError::Kind::Io) && e.io.kind == IoKind::PermissionDenied);
}

// The staged copy's name: the file's name cut to 64 bytes (at a character's start), so that with
// the marks around it the name still fits where the file's own name is near the 255-byte limit.
std::string staged_name(std::string_view name) {
  constexpr std::size_t kKept = 64;
  std::size_t cut = std::min(name.size(), kKept);
  while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
    --cut;
  return fmt::format(".{}.{}.zavpart", name.substr(0, cut), new_uuid());
}

Task<void> discard(RemoteFs& fs, std::string path) {
  (void)co_await fs.remove_file(std::move(path));
}

// Writes the content under a temporary name beside the file, checks that all of it arrived, gives
// it the file's mode and renames it into place (`replace` where the backend does that in one step),
// so a write cut short never leaves a shortened file in the file's place. None when the mode cannot be given
// (the caller then writes in place); the temporary file is removed on every failure before the rename.
Task<Result<std::optional<std::uint64_t>>> write_staged(RemoteFs& fs, const std::string& path,
                                                        const std::string& content,
                                                        std::optional<std::uint32_t> mode, bool replaces) {
  const std::string temp = fs.join_path(fs.parent_path(path), staged_name(file_name_of(path)));
  auto written = co_await upload_text(fs, temp, content);
  if (!written) {
    co_await discard(fs, temp);
    // A folder where the user may change the file but not add one: written in place, as before.
    if (is_refusal(written.error())) co_return std::optional<std::uint64_t>{};
    co_return fail(std::move(written.error()));
  }
  auto staged = co_await fs.stat(temp);
  if (!staged) {
    co_await discard(fs, temp);
    co_return fail(std::move(staged.error()));
  }
  const std::uint64_t arrived = *staged ? (*staged)->size : 0;
  if (!*staged || arrived != content.size() || *written != content.size()) {
    co_await discard(fs, temp);
    co_return fail(CoreError::integrity(fmt::format(
        "saved {} bytes but the server reports {}; the file may be incomplete", content.size(), arrived)));
  }
  if (mode) {
    auto given = co_await fs.chmod(temp, *mode);
    if (!given) {
      co_await discard(fs, temp);
      co_return std::optional<std::uint64_t>{};
    }
  }
  // Where the backend replaces in one step the file is never missing; elsewhere a rename.
  const bool one_step = replaces && fs.features().atomic_replace;
  Status moved;
  if (one_step)
    moved = co_await fs.replace(temp, path);
  else
    moved = co_await fs.rename(temp, path);
  if (moved) co_return std::optional<std::uint64_t>{*written};
  if (replaces && !one_step) {
    // A server that never renames over a file (SFTP version 3) gets the old one removed first.
    auto removed = co_await fs.remove_file(path);
    if (removed) {
      moved = co_await fs.rename(temp, path);
      if (moved) co_return std::optional<std::uint64_t>{*written};
      // The old file is gone: the text stays where it was written, and the message says where.
      co_return fail(
          CoreError::storage(fmt::format("{} could not be replaced; the saved text is in {}", path, temp)));
    }
  }
  co_await discard(fs, temp);
  co_return fail(std::move(moved.error()));
}

}  // namespace

std::string text_file_to_json(const TextFile& file) {
  return json::write(file);
}

Task<Result<TextFile>> load_text_file(RemoteFs& fs, std::string path) {
  ZAV_CO_TRY(auto found, co_await fs.stat(path));
  if (!found) co_return fail(CoreError::not_found(path));
  if (found->kind != EntryKind::File)
    co_return fail(CoreError::invalid(fmt::format("{} is not a file", path)));
  if (found->size > kEditLimit)
    co_return fail(CoreError::invalid(fmt::format(
        "{} is too large to edit here ({} MB limit). Download it instead.", found->name, kEditLimitMb)));

  // One byte past the limit is enough to know the file grew; stop there.
  BufferSink sink(kEditLimit + 1);
  sink.bytes().reserve(found->size);
  CancellationToken never;
  auto got = co_await fs.download(path, 0, sink, never);
  if (sink.overflowed() || sink.bytes().size() > kEditLimit)
    co_return fail(CoreError::invalid(fmt::format("{} grew past the edit limit while reading", found->name)));
  if (!got) co_return fail(std::move(got.error()));

  const Bytes& bytes = sink.bytes();
  if (std::ranges::find(bytes, std::uint8_t{0}) != bytes.end())
    co_return fail(CoreError::invalid(
        fmt::format("{} looks like a binary file and can't be edited as text", found->name)));
  std::string content(bytes.begin(), bytes.end());
  if (!text::is_valid_utf8(content))
    co_return fail(
        CoreError::invalid(fmt::format("{} is not UTF-8 text and can't be edited safely", found->name)));
  co_return TextFile{std::move(path), std::move(content), bytes.size(), found->modified};
}

Task<Result<TextFile>> save_text_file(RemoteFs& fs, std::string path, std::string content,
                                      std::optional<std::int64_t> expected_modified,
                                      std::optional<std::uint64_t> expected_size,
                                      std::optional<std::uint32_t> known_mode) {
  ZAV_CO_TRY(auto before, co_await fs.stat(path));
  if (before) {
    if (before->kind != EntryKind::File)
      co_return fail(CoreError::invalid(fmt::format("{} is not a file", path)));
    bool time_changed = before->modified && expected_modified && *before->modified != *expected_modified;
    bool size_changed = expected_size && *expected_size != before->size;
    if (time_changed || size_changed)
      co_return fail(CoreError::invalid(fmt::format(
          "{} was changed on the server after you opened it. Reload it, or save again to overwrite.",
          before->name)));
  }
  // A new file, or one whose mode the staged copy can be given, is written beside it and renamed
  // into place; a backend whose uploads appear only when whole needs no staging.
  std::optional<std::uint64_t> staged_bytes;
  std::optional<std::uint32_t> mode;
  if (before) {
    mode = mode_of_text(before->permissions);
    if (!mode) mode = known_mode;
  }
  if (!fs.features().whole_file_uploads && (!before || mode)) {
    ZAV_CO_TRY(staged_bytes, co_await write_staged(fs, path, content, mode, before.has_value()));
  }
  std::uint64_t written = 0;
  if (staged_bytes) {
    written = *staged_bytes;
  } else {
    ZAV_CO_TRY(written, co_await upload_text(fs, path, content));
  }
  ZAV_CO_TRY(auto after, co_await fs.stat(path));
  if (!after) co_return fail(CoreError::transfer(fmt::format("{} disappeared after saving", path)));
  if (content.size() != written || written != after->size)
    co_return fail(CoreError::integrity(
        fmt::format("saved {} bytes but the server reports {}; the file may be incomplete", content.size(),
                    after->size)));
  co_return TextFile{std::move(path), std::string(), written, after->modified};
}

}  // namespace zav
