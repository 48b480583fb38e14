// A backend whose rename never replaces a taken name (as WebDAV's MOVE with "Overwrite: F"), over
// a real one, with a switch that refuses the rename of a staged ".zavpart" file and a pause before
// each rename and removal (a server's round trip, so that a kill can land between the steps).
#pragma once

#include "core/async/timeout.hpp"
#include "tests/support/forwarding_fs.hpp"

namespace zav::test {

class NoReplaceFs final : public ForwardingFs {
 public:
  using ForwardingFs::ForwardingFs;
  FsFeatures features() const override {
    FsFeatures f = ForwardingFs::features();
    f.rename_replaces = false;
    f.atomic_replace = false;
    return f;
  }
  Task<Status> rename(std::string from, std::string to) override {
    ZAV_CO_TRY_VOID(co_await pause());
    if (refuse_staged && from.ends_with(".zavpart"))
      co_return fail(CoreError::storage("refused by the test"));
    co_return co_await ForwardingFs::rename(std::move(from), std::move(to));
  }
  Task<Status> remove_file(std::string path) override {
    ZAV_CO_TRY_VOID(co_await pause());
    co_return co_await ForwardingFs::remove_file(std::move(path));
  }
  bool refuse_staged = false;
  Duration round_trip{};

 private:
  Task<Status> pause() {
    if (round_trip == Duration{}) co_return Status{};
    CancellationToken never;
    co_return co_await sleep_for(round_trip, never);
  }
};

}  // namespace zav::test
