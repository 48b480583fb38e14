/*
 * Loads a remote file for editing and saves it back. Loading runs from the cheapest test to the
 * dearest: kind and size from stat, then the download, then the content. Saving compares the
 * file's current state with what the caller last saw, uploads, and asks the server again to
 * confirm the size. The modified time and size returned by either function can serve as the
 * expectations of the next save.
 */
#include "core/textfile.hpp"

#include "core/async/cancel.hpp"
#include "core/fs/memory_stream.hpp"
#include "core/json/json.hpp"
#include "core/paths.hpp"
#include "core/text/utf8.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zav {

namespace {
constexpr std::uint64_t kEditLimitMb = kEditLimit / (1024 * 1024);
}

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
  // The size was checked against kEditLimit above, so a server's figure can't cause a huge
  // reservation.
  sink.bytes().reserve(found->size);
  CancellationToken never;
  auto got = co_await fs.download(path, 0, sink, never);
  // Tested before the download's own error, so a read that ended because the sink was full is
  // reported as growth.
  if (sink.overflowed() || sink.bytes().size() > kEditLimit)
    co_return fail(CoreError::invalid(fmt::format("{} grew past the edit limit while reading", found->name)));
  if (!got) co_return fail(std::move(got.error()));

  const Bytes& bytes = sink.bytes();
  // A NUL byte is valid UTF-8, so the check further down would let it through.
  if (std::ranges::find(bytes, std::uint8_t{0}) != bytes.end())
    co_return fail(CoreError::invalid(
        fmt::format("{} looks like a binary file and can't be edited as text", found->name)));
  std::string content(bytes.begin(), bytes.end());
  if (!text::is_valid_utf8(content))
    co_return fail(
        CoreError::invalid(fmt::format("{} is not UTF-8 text and can't be edited safely", found->name)));
  // The modified time is the one from before the download. If the file changes during the read, a
  // later save sees a differing time and refuses.
  co_return TextFile{std::move(path), std::move(content), bytes.size(), found->modified};
}

Task<Result<TextFile>> save_text_file(RemoteFs& fs, std::string path, std::string content,
                                      std::optional<std::int64_t> expected_modified,
                                      std::optional<std::uint64_t> expected_size) {
  ZAV_CO_TRY(auto before, co_await fs.stat(path));
  // A missing file is no error: the comparison is skipped and the upload goes ahead.
  if (before) {
    if (before->kind != EntryKind::File)
      co_return fail(CoreError::invalid(fmt::format("{} is not a file", path)));
    // Times are compared when both are known; passing neither expectation turns the check off.
    bool time_changed = before->modified && expected_modified && *before->modified != *expected_modified;
    bool size_changed = expected_size && *expected_size != before->size;
    if (time_changed || size_changed)
      co_return fail(CoreError::invalid(fmt::format(
          "{} was changed on the server after you opened it. Reload it, or save again to overwrite.",
          before->name)));
  }
  // content is a by-value parameter, so it lives in the coroutine frame for as long as the upload
  // is suspended.
  SpanSource source{std::string_view(content)};
  CancellationToken never;
  ZAV_CO_TRY(std::uint64_t written, co_await fs.upload(path, 0, source, never));
  ZAV_CO_TRY(auto after, co_await fs.stat(path));
  if (!after) co_return fail(CoreError::transfer(fmt::format("{} disappeared after saving", path)));
  // Three figures must agree: the bytes given, the bytes the upload reports and the size the
  // server now shows.
  if (content.size() != written || written != after->size)
    co_return fail(CoreError::integrity(
        fmt::format("saved {} bytes but the server reports {}; the file may be incomplete", content.size(),
                    after->size)));
  // The text is left empty in the result, since the caller supplied it.
  co_return TextFile{std::move(path), std::string(), written, after->modified};
}

}  // namespace zav
