// Shared bits of the fs tests: a fixture with a runtime and an in-memory backend.
#pragma once

#include "core/async/cancel.hpp"
#include "core/io/memory_stream.hpp"
#include "tests/support/memory_fs.hpp"
#include "tests/support/task_runner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zav::test {

// Gives each test its own empty in-memory file system, an uncancelled token and a way to run tasks
// to completion. Tests act through `fs_`, then read back its recorded calls in order, as
// operations or as the paths of one operation.
class MemoryFsTest : public ::testing::Test, public TaskRunner {
 protected:
  std::string get(RemoteFs& fs, const std::string& path) {
    BufferSink sink;
    auto r = run(fs.download(path, 0, sink, token_));
    // A failed download marks the test as failed but does not stop it; whatever bytes arrived are
    // still returned.
    EXPECT_TRUE(r) << r.error().message();
    return std::string(sink.bytes().begin(), sink.bytes().end());
  }
  std::vector<FsOp> ops() const {
    std::vector<FsOp> out;
    for (const FsCall& c : fs_->calls())
      out.push_back(c.op);
    return out;
  }
  std::vector<std::string> paths_of(FsOp op) const {
    std::vector<std::string> out;
    for (const FsCall& c : fs_->calls())
      if (c.op == op) out.push_back(c.path);
    return out;
  }

  std::shared_ptr<MemoryFs> fs_ = MemoryFs::make();
  CancellationToken token_;
};

}  // namespace zav::test
