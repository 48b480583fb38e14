// Where log events go. A sink sees each event that passed the level filter, with its message
// already built from the fields, masked by redact_text and with control bytes escaped (one line,
// no terminal sequences), so no sink can write a secret or a forged line. write() runs on the thread that
// logs, possibly on several threads at once, and must not throw; an event logged from inside a sink is
// dropped (no loops).
#pragma once

#include <chrono>
#include <string_view>

#include "core/log/level.hpp"

namespace zav::log {

struct Event {
  Level level;
  std::string_view target;   // e.g. "zav_core::store"; not masked
  std::string_view message;  // from the fields, secrets masked, control bytes escaped
  std::chrono::system_clock::time_point time;
};

class Sink {
 public:
  virtual ~Sink() = default;
  // A sink that takes only some targets or levels says so here; the message is built only when
  // some sink wants the event.
  virtual bool wants(Level, std::string_view /*target*/) const { return true; }
  virtual void write(const Event& event) = 0;
};

}  // namespace zav::log
