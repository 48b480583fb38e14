// An EventSink that records what the application handle sends, for tests of the shell's parts
// without a window.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "desktop/app/app.hpp"

namespace zav::test {

struct SentEvent {
  std::string label;  // "" for every window
  std::string event;
  std::string payload;
  bool operator==(const SentEvent&) const = default;
};

class RecordingEvents final : public desktop::EventSink {
 public:
  void deliver(std::string_view label, std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    sent_.push_back({std::string(label), std::string(event), std::move(payload_json)});
  }
  std::vector<SentEvent> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SentEvent> sent_;
};

}  // namespace zav::test
