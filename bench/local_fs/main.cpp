// Copies one file through LocalFs (the source file, read ahead as `download` reads it, as the byte
// source of `upload`: the copy loop, 256 KiB chunks, reads and writes on the blocking pool, the
// final flush to disk) and prints
// the seconds it took. usage: bench_local_fs <source> <destination>
#include "core/async/block_on.hpp"
#include "core/async/cancel.hpp"
#include "core/async/runtime.hpp"
#include "core/fs/local/fd_stream.hpp"
#include "core/fs/local/local_fs.hpp"
#include "core/fs/local/read_ahead.hpp"

#include <fcntl.h>

#include <chrono>
#include <cstdio>

// g++ 12 pairs asio's aligned frame allocation with the wrong free once it inlines the frame's
// deallocation into this file's only coroutine: a false positive.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

zav::Task<zav::Result<std::uint64_t>> copy(std::string from, std::string to) {
  ZAV_CO_TRY(zav::local::FdFile file, co_await zav::local::FdFile::open(from, O_RDONLY));
  zav::local::ReadAhead source(file);
  zav::CancellationToken token;
  auto copied = co_await zav::LocalFs::make()->upload(std::move(to), 0, source, token);
  co_await source.finish();
  co_return copied;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <source> <destination>\n", argv[0]);
    return 2;
  }
  zav::Runtime runtime;
  auto start = std::chrono::steady_clock::now();
  auto copied = zav::block_on(runtime.executor(), copy(argv[1], argv[2]));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!copied) {
    std::fprintf(stderr, "%s\n", copied.error().message().c_str());
    return 1;
  }
  std::printf("%llu %.6f\n", static_cast<unsigned long long>(*copied), seconds);
  return 0;
}
