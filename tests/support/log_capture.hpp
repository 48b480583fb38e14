// Captures the log events of one test: installed as the only sink while the object lives.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/log/logger.hpp"

namespace zav::test {

struct CapturedEvent {
  log::Level level;
  std::string target;
  std::string message;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<CapturedEvent> events() const;
  // The messages of the events at `level`, in order.
  std::vector<std::string> messages(log::Level level) const;

 private:
  class CaptureSink;
  std::shared_ptr<CaptureSink> sink_;
};

}  // namespace zav::test
