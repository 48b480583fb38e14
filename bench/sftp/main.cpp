// bench_sftp: moves one file or the files of one folder to or from an SFTP server the way a
// user would, as jobs in the engine's queue (or, with --path backend, through the SFTP backend
// alone), for bench/sftp/run, which times it against OpenSSH's client. Prints "bytes N files M".
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/sftp/direct.hpp"
#include "bench/sftp/engine_path.hpp"
#include "bench/sftp/options.hpp"
#include "core/async/runtime.hpp"
#include "core/log/console_sink.hpp"
#include "core/log/logger.hpp"

int main(int argc, char** argv) {
  auto options = zav::bench::parse_options(argc, argv);
  if (!options) return 2;
  // ZAV_BENCH_LOG: log directives (as ZAV_LOG) for a look inside a slow run, on stderr.
  if (const char* directives = std::getenv("ZAV_BENCH_LOG")) {
    if (auto filter = zav::log::Filter::parse(directives)) {
      zav::log::set_filter(*filter);
      zav::log::add_sink(std::make_shared<zav::log::ConsoleSink>(false, stderr));
    }
  }
  zav::Runtime rt;
  auto totals =
      options->path == "engine" ? zav::bench::run_engine(rt, *options) : zav::bench::run_direct(rt, *options);
  if (!totals) {
    std::fprintf(stderr, "bench_sftp: %s\n", totals.error().message().c_str());
    return 1;
  }
  std::printf("bytes %llu files %llu\n", static_cast<unsigned long long>(totals->bytes),
              static_cast<unsigned long long>(totals->files));
  return 0;
}
