// A virtual X display (Xvfb) for the tests of one binary that open windows in-process. Started
// once (a GoogleTest global environment); it picks a free display number itself (-displayfd) and
// sets DISPLAY for the process. Throws std::runtime_error with Xvfb's log when it cannot start.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/server_process.hpp"
#include "tests/support/test_env.hpp"

namespace zav::test {

class XvfbDisplay {
 public:
  XvfbDisplay();
  const std::string& name() const { return name_; }  // e.g. ":93"

 private:
  TempDir dir_;
  std::unique_ptr<ServerProcess> server_;
  std::string name_;
};

// The display as a GoogleTest environment, registered once per test binary however many of its
// files include this header (a second display would take the first one's windows down with it).
class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { display_ = std::make_unique<XvfbDisplay>(); }
  void TearDown() override { display_.reset(); }

 private:
  std::unique_ptr<XvfbDisplay> display_;
};
inline ::testing::Environment* const kXvfbEnvironment =
    ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

}  // namespace zav::test
