/*
 * Passes file paths between two processes over a Unix stream socket, with blocking calls on the
 * sending side and coroutines on the receiving side. The sender writes its paths, closes its
 * writing half and waits for one byte; the receiver reads to that end, filters the paths, adds
 * them to SharedFiles and then answers. One accept loop spawns a task for each peer, so a slow
 * peer does not hold up the next. Before listening, the socket path is probed with a connection,
 * which tells a live listener from a leftover file.
 */
#include "desktop/share/hand_over.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "core/log/logger.hpp"
#include "desktop/app_config.hpp"
#include "desktop/shared_states.hpp"
#include "platform/webview/main_thread.hpp"
#include "platform/webview/web_app.hpp"

namespace zav::desktop {

namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::share";
constexpr std::size_t kMaxMessage = 1024 * 1024;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
using Local = asio::local::stream_protocol;

bool fits(const std::filesystem::path& socket) {
  // Strictly smaller, to leave a byte for the closing NUL: with the 108 bytes of Linux, 107 is the
  // longest path. connect_to copies no NUL and relies on the zeroed address for it.
  return socket.native().size() < sizeof(sockaddr_un::sun_path);
}

// A blocking client socket connected to `socket`, or -1.
int connect_to(const std::filesystem::path& socket) {
  if (!fits(socket)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket.c_str(), socket.native().size());
  const timeval wait{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  // A socket file with no listener behind it refuses the connection, so a leftover file gives -1
  // just as a missing one does; listen_for_hand_overs relies on this.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Only this user's own programs may hand files over.
bool same_user(Local::socket& peer) {
  ucred cred{};
  socklen_t size = sizeof cred;
  return ::getsockopt(peer.native_handle(), SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 &&
         cred.uid == ::geteuid();
}

Task<void> take_hand_over(Local::socket peer, App app) {
  if (!same_user(peer)) co_return;
  std::string message;
  char chunk[4096];
  for (;;) {
    auto got = co_await peer.async_read_some(asio::buffer(chunk), kTuple);
    message.append(chunk, std::get<1>(got));
    if (std::get<0>(got)) break;  // the end of the message (or a broken one, taken as far as it came)
    // An oversized message is dropped without the answer byte, so hand_over_files returns false.
    if (message.size() > kMaxMessage) co_return;
  }
  std::vector<std::string> files = shared_files_of(message);
  if (auto shared = app.try_state<SharedFiles>(); shared && !files.empty()) {
    // The lock ends with this block, before the next co_await: the coroutine may resume on another
    // thread, and a mutex must be unlocked by the thread that locked it.
    std::lock_guard lock(shared->mutex);
    shared->paths.insert(shared->paths.end(), files.begin(), files.end());
  }
  // Sent after the insert, so the sender does not end before that step. It also goes out when no
  // path passed the filter; the event and the window focus are then skipped.
  const char taken = 1;
  co_await asio::async_write(peer, asio::buffer(&taken, 1), kTuple);
  if (files.empty()) co_return;
  ZAV_LOG_INFO(kLogTarget, "shared files: {} handed over", files.size());
  (void)app.emit_to(kMainWindow, kSharedFilesEvent, "null");
  // The window comes to the front, so the user sees the files' dialog.
  webview::post_to_main([app] {
    if (webview::WebApp* windows = app.windows()) windows->focus_window(kMainWindow);
  });
}

Task<void> accept_hand_overs(Local::acceptor listener, App app) {
  for (;;) {
    auto accepted = co_await listener.async_accept(kTuple);
    if (std::get<0>(accepted)) {
      if (std::get<0>(accepted) == asio::error::operation_aborted) co_return;
      // Out of descriptors and the like: trying again at once would spin.
      asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(200));
      co_await pause.async_wait(kTuple);
      continue;
    }
    app.spawn(take_hand_over(std::move(std::get<1>(accepted)), app));
  }
}

}  // namespace

std::filesystem::path hand_over_socket(const std::filesystem::path& data_dir) {
  return data_dir / "instance.sock";
}

bool hand_over_files(const std::filesystem::path& socket, const std::vector<std::string>& files) {
  const int fd = connect_to(socket);
  if (fd < 0) return false;
  std::string message;
  for (const std::string& file : files)
    message.append(file).push_back('\0');
  bool sent = true;
  for (std::size_t at = 0; sent && at < message.size();) {
    // MSG_NOSIGNAL turns a peer that closed early into an error return instead of a SIGPIPE that
    // would end the process. A partial send moves `at` on, and the loop sends the rest.
    const ssize_t n = ::send(fd, message.data() + at, message.size() - at, MSG_NOSIGNAL);
    sent = n > 0;
    if (sent) at += static_cast<std::size_t>(n);
  }
  char taken = 0;
  // The shutdown marks the end of the message. Without it the receiver would keep reading while
  // this side waits for its answer until the receive timeout.
  const bool answered = sent && ::shutdown(fd, SHUT_WR) == 0 && ::recv(fd, &taken, 1, 0) == 1;
  ::close(fd);
  return answered;
}

std::vector<std::string> shared_files_of(std::string_view message) {
  std::vector<std::string> files;
  while (!message.empty()) {
    const auto end = message.find('\0');
    if (end == std::string_view::npos) break;  // a path without its end is not taken
    const std::filesystem::path path(message.substr(0, end));
    message.remove_prefix(end + 1);
    std::error_code ec;
    // "/tmp/../etc/a" normalises to "/etc/a", differs from what was sent and is left out, while
    // "/tmp/a" can pass. With `ec` a path that cannot be examined counts as no regular file
    // instead of throwing.
    if (path.is_absolute() && path == path.lexically_normal() && std::filesystem::is_regular_file(path, ec))
      files.push_back(path.string());
  }
  return files;
}

Status listen_for_hand_overs(const App& app, const std::filesystem::path& socket) {
  if (!fits(socket))
    return fail(CoreError::path("the hand-over socket's path is too long: " + socket.string()));
  if (const int live = connect_to(socket); live >= 0) {
    // Another program of this data folder listens already; it keeps the hand-overs.
    ::close(live);
    return {};
  }
  struct stat st {};
  // bind fails on an existing path, so a dead socket must go first. Anything else at that path is
  // kept, and bind then reports the error.
  if (::lstat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(socket.c_str());  // left by a crash
  Local::acceptor listener(app.executor());
  boost::system::error_code ec;
  listener.open(Local(), ec);
  // Not passed on to a restart (which runs the program file again in this process): the new
  // program listens itself.
  if (!ec && ::fcntl(listener.native_handle(), F_SETFD, FD_CLOEXEC) != 0)
    ec.assign(errno, boost::system::system_category());
  if (!ec) listener.bind(Local::endpoint(socket.string()), ec);
  // The mode is set between bind and listen, because connections are refused until listen is
  // called.
  if (!ec && ::chmod(socket.c_str(), 0600) != 0) ec.assign(errno, boost::system::system_category());
  if (!ec) listener.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail(CoreError::storage("cannot listen on " + socket.string() + ": " + ec.message()));
  app.spawn(accept_hand_overs(std::move(listener), app));
  return {};
}

}  // namespace zav::desktop
