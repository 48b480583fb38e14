// The command fixture with the media previews' shared states, and helpers that put a file on this
// machine or a session into the session map.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <boost/asio/as_tuple.hpp>

#include "core/async/block_on.hpp"
#include "desktop/media/media_response.hpp"
#include "desktop/shared_states.hpp"
#include "tests/commands/command_fixture.hpp"
#include "tests/support/pattern_stream.hpp"

namespace zav::test {

// `count` bytes of the test pattern from `start`, so any range can be checked by position.
inline std::string pattern_bytes(std::uint64_t start, std::uint64_t count) {
  std::string out(count, '\0');
  for (std::uint64_t i = 0; i < count; ++i) out[i] = static_cast<char>(pattern_byte(start + i));
  return out;
}

class MediaFixture : public CommandFixture {
 protected:
  MediaFixture() {
    app_.manage(sizes_);
    app_.manage(std::make_shared<desktop::HttpServer>());
  }

  // A file of `size` pattern bytes (a sparse file when `sparse`, whose bytes are zeros) in the test folder.
  std::string local_file(const std::string& name, std::uint64_t size, bool sparse = false) {
    const std::string path = (dir_.path() / name).string();
    if (sparse) {
      std::ofstream(path).close();
      std::filesystem::resize_file(path, size);
    } else {
      std::ofstream(path, std::ios::binary) << pattern_bytes(0, size);
    }
    return path;
  }

  // A session over `fs` under that id.
  void add_session(const std::string& id, RemoteFsPtr fs) {
    auto guard = block_on(runtime_.executor(), lock_sessions());
    state_->sessions->map.insert_or_assign(id, desktop::Session{"/", std::nullopt, std::move(fs)});
  }

  desktop::MediaResponse respond(const std::string& key, std::optional<std::string> range = {}) {
    return block_on(runtime_.executor(), desktop::media_response(app_, key, std::move(range)));
  }

  static std::string header(const desktop::MediaResponse& r, const std::string& name) {
    for (const auto& [n, v] : r.headers)
      if (n == name) return v;
    return "<none>";
  }

  std::shared_ptr<desktop::SizeCache> sizes_ = std::make_shared<desktop::SizeCache>();

 private:
  Task<AsyncMutex::Guard> lock_sessions() {
    auto locked = co_await state_->sessions->mutex.lock(asio::as_tuple(asio::use_awaitable));
    co_return std::move(std::get<1>(locked));
  }
};

}  // namespace zav::test
