// The idle time-out of one FTP session: a wait on the server (a reply, a data read, one piece of a
// write, a connect or a handshake) that sees no progress for `limit` fires the watch, which closes every
// connection registered with it (so the wait ends with an error) and calls `on_fire` (the session
// then counts as lost). One timer
// per session, armed once per idle period rather than once per read, so the data path pays only a
// clock read per wait.
// Threads: every member runs on the session's strand, which is also the timer's executor. `on_fire`
// must not keep the session alive (capture it weakly).
#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/async/task.hpp"

namespace zav::ftp {

using Strand = asio::strand<asio::any_io_executor>;

// A connection the watch closes when it fires.
class Closable {
 public:
  virtual void close() = 0;

 protected:
  ~Closable() = default;
};

class IdleWatch {
 public:
  IdleWatch(Strand strand, std::chrono::steady_clock::duration limit);
  void set_on_fire(std::function<void()> f) { state_->on_fire = std::move(f); }
  void add(Closable* c) { state_->members.push_back(c); }
  void remove(Closable* c) { std::erase(state_->members, c); }
  ~IdleWatch();
  IdleWatch(const IdleWatch&) = delete;
  IdleWatch& operator=(const IdleWatch&) = delete;

  // Around each wait: begin() before, end() after.
  void begin();
  void end() { state_->since.reset(); }
  // No wait is coming for now (an operation ended): the timer stops, so an idle session holds no
  // pending work on the runtime.
  void rest();
  bool fired() const { return state_->fired; }
  std::chrono::steady_clock::duration limit() const { return state_->limit; }

 private:
  struct State {
    asio::steady_timer timer;
    std::chrono::steady_clock::duration limit;
    std::function<void()> on_fire;
    std::vector<Closable*> members;
    std::optional<std::chrono::steady_clock::time_point> since;
    bool armed = false;
    bool fired = false;
    State(Strand s, std::chrono::steady_clock::duration l) : timer(std::move(s)), limit(l) {}
  };
  static void arm(const std::shared_ptr<State>& s, std::chrono::steady_clock::time_point at);
  std::shared_ptr<State> state_;
};

// Marks one wait for the watch while it lives.
class IdleWait {
 public:
  explicit IdleWait(IdleWatch& w) : w_(w) { w_.begin(); }
  ~IdleWait() { w_.end(); }
  IdleWait(const IdleWait&) = delete;
  IdleWait& operator=(const IdleWait&) = delete;

 private:
  IdleWatch& w_;
};

}  // namespace zav::ftp
