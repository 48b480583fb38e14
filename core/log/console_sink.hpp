// The console sink: one line per event on standard output, "time LEVEL target: message", the time
// in UTC with microseconds. Level and target are coloured unless NO_COLOR is set to a non-empty
// value. Lines from several threads never interleave (one lock around each write).
#pragma once

#include <cstdio>
#include <mutex>

#include "core/log/sink.hpp"

namespace zav::log {

class ConsoleSink : public Sink {
 public:
  // colour: whether to colour; console_colour_from_env() gives the NO_COLOR rule.
  explicit ConsoleSink(bool colour, std::FILE* out = stdout) : colour_(colour), out_(out) {}
  void write(const Event& event) override;

 private:
  bool colour_;
  std::FILE* out_;
  std::mutex mutex_;
};

// False when NO_COLOR holds a non-empty value that is valid UTF-8; true otherwise.
bool console_colour_from_env();

// The line the console writes for an event, without its line feed.
std::string console_line(const Event& event, bool colour);

}  // namespace zav::log
