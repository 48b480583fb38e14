#include "core/net/detail/curl_multi.hpp"

#include <poll.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>

#include <mutex>
#include <vector>

#include "core/net/net_errors.hpp"

namespace zav::detail {

Result<std::shared_ptr<CurlMulti>> CurlMulti::create(asio::any_io_executor executor) {
  static std::once_flag once;
  static CURLcode global = CURLE_OK;
  std::call_once(once, [] { global = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global != CURLE_OK) return fail(CoreError::connection(curl_easy_strerror(global)));
  std::shared_ptr<CurlMulti> m(new CurlMulti(std::move(executor)));
  if (!m->multi_) return fail(CoreError::connection("cannot create a transfer set"));
  curl_multi_setopt(m->multi_, CURLMOPT_SOCKETFUNCTION, &CurlMulti::on_socket);
  curl_multi_setopt(m->multi_, CURLMOPT_SOCKETDATA, m.get());
  curl_multi_setopt(m->multi_, CURLMOPT_TIMERFUNCTION, &CurlMulti::on_timer);
  curl_multi_setopt(m->multi_, CURLMOPT_TIMERDATA, m.get());
  return m;
}

CurlMulti::CurlMulti(asio::any_io_executor executor)
    : strand_(asio::make_strand(std::move(executor))),
      timer_(strand_),
      sweep_timer_(strand_),
      hand_over_timer_(strand_),
      multi_(curl_multi_init()) {}

CurlMulti::~CurlMulti() {
  for (auto& [easy, t] : running_)
    curl_multi_remove_handle(multi_, easy);
  for (auto& [s, w] : watches_) {
    w->fd.release();
  }
  if (multi_) curl_multi_cleanup(multi_);
}

void CurlMulti::start(CurlTransferPtr t) {
  asio::post(strand_, [self = shared_from_this(), t = std::move(t)] {
    if (t->aborted) return;
    curl_easy_setopt(t->easy, CURLOPT_PRIVATE, t.get());
    self->running_[t->easy] = t;
    const CURLMcode rc = curl_multi_add_handle(self->multi_, t->easy);
    if (rc != CURLM_OK) {
      CoreError why = CoreError::connection(curl_multi_strerror(rc));
      self->finish(t->easy, &why, CURLE_OK);
      return;
    }
    self->arm_sweep();
  });
}

void CurlMulti::resume(CurlTransferPtr t) {
  asio::post(strand_, [self = shared_from_this(), t = std::move(t)] {
    if (!self->running_.contains(t->easy)) return;
    int still_paused = 0;
    {
      std::lock_guard lock(t->mutex);
      const bool was_paused = t->recv_paused || t->send_paused;
      t->recv_resume_asked = false;
      if (t->recv_paused && t->body_queued < kRecvHighWater) t->recv_paused = false;
      if (t->send_paused && (!t->upload.empty() || t->upload_end)) t->send_paused = false;
      // The idle clock starts again: the wait was ours.
      if (was_paused) t->last_activity = std::chrono::steady_clock::now();
      still_paused = (t->recv_paused ? CURLPAUSE_RECV : 0) | (t->send_paused ? CURLPAUSE_SEND : 0);
    }
    // May run the callbacks at once (they take the lock themselves).
    curl_easy_pause(t->easy, still_paused);
    self->arm_hand_over();
  });
}

void CurlMulti::abort(CurlTransferPtr t, CoreError why) {
  asio::post(strand_, [self = shared_from_this(), t = std::move(t), why = std::move(why)]() mutable {
    t->aborted = true;
    if (self->running_.contains(t->easy)) self->finish(t->easy, &why, CURLE_OK);
  });
}

void CurlMulti::shutdown() {
  asio::post(strand_, [self = shared_from_this()] {
    while (!self->running_.empty()) {
      CoreError why = CoreError::connection("the connection was closed");
      self->finish(self->running_.begin()->first, &why, CURLE_OK);
    }
    self->timer_.cancel();
    self->sweep_timer_.cancel();
    self->hand_over_timer_.cancel();
    for (auto& [s, w] : self->watches_) {
      w->fd.release();
    }
    self->watches_.clear();
  });
}

int CurlMulti::on_socket(CURL*, curl_socket_t s, int what, void* self_ptr, void*) {
  auto* self = static_cast<CurlMulti*>(self_ptr);
  auto it = self->watches_.find(s);
  if (what == CURL_POLL_REMOVE) {
    if (it != self->watches_.end()) {
      // Released, not closed: libcurl closes its own sockets. Pending waits end as aborted.
      it->second->fd.release();
      self->watches_.erase(it);
    }
    return 0;
  }
  if (it == self->watches_.end()) {
    auto w = std::make_shared<Watch>(self->strand_);
    ErrorCode ec;
    w->fd.assign(s, ec);
    if (ec) return -1;
    it = self->watches_.emplace(s, std::move(w)).first;
  }
  it->second->wanted = what;
  self->arm(s, it->second);
  return 0;
}

int CurlMulti::on_timer(CURLM*, long timeout_ms, void* self_ptr) {
  auto* self = static_cast<CurlMulti*>(self_ptr);
  if (timeout_ms < 0) {
    self->timer_.cancel();
    return 0;
  }
  self->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
  self->timer_.async_wait(asio::bind_executor(self->strand_, [weak = self->weak_from_this()](ErrorCode ec) {
    auto me = weak.lock();
    if (ec || !me) return;
    me->action(CURL_SOCKET_TIMEOUT, 0);
  }));
  return 0;
}

namespace {

// The libcurl events of the directions wanted that the socket is ready for now (0: none).
int ready_events(curl_socket_t s, int wanted) {
  const bool want_in = (wanted & CURL_POLL_IN) != 0;
  const bool want_out = (wanted & CURL_POLL_OUT) != 0;
  if (!want_in && !want_out) return 0;
  pollfd p{s, static_cast<short>((want_in ? POLLIN : 0) | (want_out ? POLLOUT : 0)), 0};
  if (::poll(&p, 1, 0) <= 0) return 0;
  return ((p.revents & (POLLIN | POLLHUP | POLLERR)) && want_in ? CURL_CSELECT_IN : 0) |
         ((p.revents & (POLLOUT | POLLERR)) && want_out ? CURL_CSELECT_OUT : 0) |
         ((p.revents & POLLERR) ? CURL_CSELECT_ERR : 0);
}

// Rounds of libcurl on one socket that stays ready before the strand lets other work in.
constexpr int kRoundsPerTurn = 16;

}  // namespace

// Waits for the directions libcurl wants. A direction that is ready already (libcurl left data
// unread, or the edge passed before this wait) is acted on at once: the reactor reports edges only.
void CurlMulti::arm(curl_socket_t s, const std::shared_ptr<Watch>& w) {
  const bool want_in = (w->wanted & CURL_POLL_IN) != 0;
  const bool want_out = (w->wanted & CURL_POLL_OUT) != 0;
  if (const int events = ready_events(s, w->wanted)) {
    asio::post(strand_, [self = shared_from_this(), s, w, events] {
      auto it = self->watches_.find(s);
      if (it == self->watches_.end() || it->second != w) return;
      self->action(s, events);
    });
    return;
  }
  auto waiter = [this, self = shared_from_this(), s, w](bool in) {
    return asio::bind_executor(strand_, [self, s, w, in](ErrorCode ec) {
      (in ? w->reading : w->writing) = false;
      auto it = self->watches_.find(s);
      if (ec || it == self->watches_.end() || it->second != w) return;
      self->action(s, in ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
    });
  };
  if (want_in && !w->reading) {
    w->reading = true;
    w->fd.async_wait(asio::posix::descriptor_base::wait_read, waiter(true));
  }
  if (want_out && !w->writing) {
    w->writing = true;
    w->fd.async_wait(asio::posix::descriptor_base::wait_write, waiter(false));
  }
}

void CurlMulti::action(curl_socket_t s, int events) {
  int running = 0;
  // While the socket stays ready (a TLS reply is read a record per call), libcurl goes on here:
  // a post and a wait per record would cost more than the record.
  for (int round = 1;; ++round) {
    curl_multi_socket_action(multi_, s, events, &running);
    if (s == CURL_SOCKET_TIMEOUT || round == kRoundsPerTurn) break;
    auto it = watches_.find(s);
    if (it == watches_.end()) break;
    events = ready_events(s, it->second->wanted);
    if (!events) break;
  }
  collect_done();
  arm_hand_over();
  if (s == CURL_SOCKET_TIMEOUT) return;
  auto it = watches_.find(s);
  if (it != watches_.end()) arm(s, it->second);
}

void CurlMulti::arm_hand_over() {
  if (handing_over_) return;
  bool short_piece = false;
  for (auto& [easy, t] : running_)
    short_piece = short_piece || t->holds_partial();
  if (!short_piece) return;
  handing_over_ = true;
  hand_over_timer_.expires_after(kPartialHandOver);
  hand_over_timer_.async_wait(asio::bind_executor(strand_, [weak = weak_from_this()](ErrorCode ec) {
    auto me = weak.lock();
    if (!me) return;
    me->handing_over_ = false;
    if (ec) return;
    for (auto& [easy, t] : me->running_)
      t->ripen();
  }));
}

void CurlMulti::arm_sweep() {
  if (sweeping_ || running_.empty()) return;
  sweeping_ = true;
  sweep_timer_.expires_after(std::chrono::milliseconds(250));
  sweep_timer_.async_wait(asio::bind_executor(strand_, [weak = weak_from_this()](ErrorCode ec) {
    auto me = weak.lock();
    if (!me) return;
    me->sweeping_ = false;
    if (!ec) me->sweep();
  }));
}

void CurlMulti::sweep() {
  const auto now = std::chrono::steady_clock::now();
  std::vector<CURL*> idle;
  for (auto& [easy, t] : running_) {
    std::lock_guard lock(t->mutex);
    if (t->idle_too_long(now)) idle.push_back(easy);
  }
  for (CURL* easy : idle) {
    CoreError why = classify_net_error(CURLE_OPERATION_TIMEDOUT, "");
    finish(easy, &why, CURLE_OK);
  }
  arm_sweep();
}

void CurlMulti::collect_done() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg == CURLMSG_DONE) finish(msg->easy_handle, nullptr, msg->data.result);
  }
}

void CurlMulti::finish(CURL* easy, CoreError* why, CURLcode code) {
  auto it = running_.find(easy);
  if (it == running_.end()) return;
  CurlTransferPtr t = std::move(it->second);
  running_.erase(it);
  curl_multi_remove_handle(multi_, easy);
  {
    std::lock_guard lock(t->mutex);
    t->done = true;
    if (why) {
      t->failure = std::move(*why);
    } else if (code != CURLE_OK) {
      t->failure = t->local_failure ? *t->local_failure : classify_net_error(code, t->error_text);
    } else {
      if (!t->head_ready) {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        t->status = static_cast<std::uint16_t>(status);
      }
      t->head_ready = true;
    }
    // A failure leaves head_ready as the reply made it: a head that came keeps its reply, whose
    // body read so far reaches the reader before the failure does.
  }
  t->on_head.notify_one();
  t->on_space.notify_one();
  t->on_body.notify_one();
  t->on_done.notify_one();
}

}  // namespace zav::detail
