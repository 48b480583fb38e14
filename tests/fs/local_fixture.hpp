// Shared bits of the local backend's tests: a fixture with a runtime, a temporary folder, a LocalFs
// and helpers to put and get whole files there.
#pragma once

#include "core/async/cancel.hpp"
#include "core/fs/local/local_fs.hpp"
#include "tests/support/task_runner.hpp"
#include "tests/support/test_env.hpp"

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace zav::test {

class LocalFixture : public ::testing::Test, public TaskRunner {
 protected:
  std::string at(std::string_view name) const { return (dir_.path() / name).string(); }
  void write(std::string_view name, std::string_view content) {
    std::ofstream(at(name), std::ios::binary) << content;
  }
  std::string read(std::string_view name) const {
    std::ifstream in(at(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TempDir dir_;
  std::shared_ptr<LocalFs> fs_ = LocalFs::make();
  CancellationToken token_;
};

}  // namespace zav::test
