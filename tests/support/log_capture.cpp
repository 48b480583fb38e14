/*
 * Copies log events into a vector under a mutex, so threads may log while a test reads.
 */
#include "tests/support/log_capture.hpp"

namespace zav::test {

class LogCapture::CaptureSink : public log::Sink {
 public:
  void write(const log::Event& e) override {
    std::lock_guard lock(mutex);
    events.push_back({e.level, std::string(e.target), std::string(e.message)});
  }
  mutable std::mutex mutex;
  std::vector<CapturedEvent> events;
};

LogCapture::LogCapture() : sink_(std::make_shared<CaptureSink>()) {
  log::set_filter(log::Filter());
  log::set_sinks({sink_});
}

LogCapture::~LogCapture() {
  // Leaves the logger with no sinks; those set before the capture are not restored.
  log::set_sinks({});
}

std::vector<CapturedEvent> LogCapture::events() const {
  std::lock_guard lock(sink_->mutex);
  return sink_->events;
}

std::vector<std::string> LogCapture::messages(log::Level level) const {
  std::vector<std::string> out;
  // events() returns a copy, so the sink is not locked during the filtering.
  for (const CapturedEvent& e : events())
    if (e.level == level) out.push_back(e.message);
  return out;
}

}  // namespace zav::test
