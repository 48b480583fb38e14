#include "core/log/logger.hpp"

#include <algorithm>
#include <mutex>

#include "core/redact.hpp"
#include "core/text/debug_quote.hpp"

namespace zav::log {

namespace {

struct State {
  Filter filter;
  std::vector<std::shared_ptr<Sink>> sinks;
};

// Readers take a snapshot without a lock of ours; writers replace the whole state.
struct Global {
  std::mutex write_mutex;
  std::atomic<std::shared_ptr<const State>> state{std::make_shared<const State>()};
};

Global& global() {
  static Global g;
  return g;
}

thread_local bool t_inside_sink = false;

template <class Change>
void update(Change change) {
  Global& g = global();
  std::lock_guard lock(g.write_mutex);
  auto next = std::make_shared<State>(*g.state.load());
  change(*next);
  const Threshold t = next->sinks.empty() ? Threshold::Off : next->filter.most_verbose();
  g.state.store(std::move(next));
  detail::g_most_verbose.store(static_cast<std::uint8_t>(t), std::memory_order_relaxed);
}

}  // namespace

void set_filter(Filter filter) {
  update([&](State& s) { s.filter = std::move(filter); });
}

void add_sink(std::shared_ptr<Sink> sink) {
  update([&](State& s) { s.sinks.push_back(std::move(sink)); });
}

void remove_sink(const std::shared_ptr<Sink>& sink) {
  update([&](State& s) { std::erase(s.sinks, sink); });
}

void set_sinks(std::vector<std::shared_ptr<Sink>> sinks) {
  update([&](State& s) { s.sinks = std::move(sinks); });
}

bool detail::enabled_slow(Level level, std::string_view target) {
  if (t_inside_sink) return false;
  return global().state.load()->filter.allows(level, target);
}

void dispatch(Level level, std::string_view target, std::span<const Field> fields) {
  if (t_inside_sink) return;
  const std::shared_ptr<const State> state = global().state.load();
  if (!state->filter.allows(level, target)) return;
  const bool wanted = std::any_of(state->sinks.begin(), state->sinks.end(),
                                  [&](const auto& s) { return s->wants(level, target); });
  if (!wanted) return;
  try {
    // Masked first (a secret may span lines), then escaped: a server's text with a line break or
    // a terminal sequence must not forge a line or rewrite the screen in any sink.
    const std::string message = text::control_escaped(redact_text(fields_text(fields)));
    const Event event{level, target, message, std::chrono::system_clock::now()};
    t_inside_sink = true;
    for (const auto& sink : state->sinks) {
      if (!sink->wants(level, target)) continue;
      try {
        sink->write(event);
      } catch (...) {
        // A sink that fails loses this event; the others still get it.
      }
    }
  } catch (...) {
    // Out of memory while building the text: the event is lost, the caller goes on.
  }
  t_inside_sink = false;
}

}  // namespace zav::log
