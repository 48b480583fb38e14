#include "platform/folder_watcher.hpp"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/log/logger.hpp"
#include "core/unique_fd.hpp"

namespace zav::platform {

namespace {

constexpr std::string_view kLogTarget = "zav_platform::watch";
// How long the second half of a rename may lag behind the first before the move counts as out.
constexpr int kMoveHalfWaitMs = 20;

constexpr std::uint32_t kMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE |
                                IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

std::int64_t realtime_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

WatchEvent event(WatchEvent::Kind kind, std::vector<std::string> paths) {
  WatchEvent e;
  e.kind = kind;
  e.paths = std::move(paths);
  return e;
}

std::string join(const std::string& folder, std::string_view name) {
  if (name.empty()) return folder;
  return folder.ends_with('/') ? folder + std::string(name) : folder + "/" + std::string(name);
}

CoreError limit_reached(const std::string& folder) {
  std::string current = "?";
  std::ifstream("/proc/sys/fs/inotify/max_user_watches") >> current;
  ZAV_LOG_WARN(kLogTarget,
               "the system's limit of watched folders ({}) is reached; raise it with "
               "\"sysctl fs.inotify.max_user_watches=<more>\" (and in /etc/sysctl.d to keep it)",
               current);
  return CoreError::io_error(
      {IoKind::StorageFull, "cannot watch " + folder + ": the system's limit of watched folders is reached"});
}

class InotifyWatcher final : public FolderWatcher {
 public:
  InotifyWatcher(UniqueFd fd, UniqueFd stop, WatchHandler handler, FolderWatcherOptions options)
      : fd_(std::move(fd)),
        stop_(std::move(stop)),
        handler_(std::move(handler)),
        options_(std::move(options)) {
    if (!options_.add_watch)
      options_.add_watch = [](int fd, const char* path, std::uint32_t mask) {
        return inotify_add_watch(fd, path, mask);
      };
    drained_at_ = realtime_ns();
    thread_ = std::thread([this] { run(); });
  }

  ~InotifyWatcher() override {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(stop_.get(), &one, sizeof one);
    thread_.join();
  }

  Status watch_recursive(const std::string& root) override {
    std::vector<WatchEvent> ignored;
    std::lock_guard lock(mutex_);
    ZAV_TRY_VOID(add_tree(root, false, ignored, true));
    roots_.push_back(root);
    return {};
  }

 private:
  // Watches `top` and the folders below it (a folder watched already keeps its watch). With
  // `report`, the files found in folders that had no watch yet are reported as created.
  // `strict`: every failure fails; otherwise only the limit does, and vanished folders are passed over.
  Status add_tree(const std::string& top, bool report, std::vector<WatchEvent>& out, bool strict) {
    std::vector<std::string> stack{top};
    while (!stack.empty()) {
      std::string folder = std::move(stack.back());
      stack.pop_back();
      const int wd = options_.add_watch(fd_.get(), folder.c_str(), kMask);
      if (wd < 0) {
        const int err = errno;
        if (err == ENOSPC) return fail(limit_reached(folder));
        if (strict && folder == top) return fail(CoreError::from_errno(err));
        continue;  // gone again, or renamed meanwhile, or not a folder any more, or closed to us
      }
      const bool new_watch = folders_.insert_or_assign(wd, folder).second;
      const bool report_files = report && new_watch;
      DIR* dir = ::opendir(folder.c_str());
      if (dir == nullptr) continue;
      while (dirent* d = ::readdir(dir)) {
        std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        std::string path = join(folder, name);
        unsigned char type = d->d_type;
        if (type == DT_UNKNOWN) {
          struct stat st {};
          if (::lstat(path.c_str(), &st) != 0) continue;
          type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR)
          stack.push_back(std::move(path));
        else if (report_files && type == DT_REG)
          out.push_back(event(WatchEvent::Kind::Created, {std::move(path)}));
      }
      ::closedir(dir);
    }
    return {};
  }

  // Forgets the watches of `folder` and everything below it (moved out of the tree).
  void drop_tree(const std::string& folder) {
    for (auto it = folders_.begin(); it != folders_.end();) {
      if (it->second == folder || it->second.starts_with(folder + "/")) {
        inotify_rm_watch(fd_.get(), it->first);
        it = folders_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // A folder renamed inside the tree keeps its watches; their paths follow it.
  void rename_tree(const std::string& from, const std::string& to) {
    for (auto& [wd, path] : folders_) {
      if (path == from)
        path = to;
      else if (path.starts_with(from + "/"))
        path = to + path.substr(from.size());
    }
  }

  struct MovedFrom {
    std::uint32_t cookie = 0;
    std::string path;
    bool is_dir = false;
  };

  void moved_out(std::optional<MovedFrom>& from, std::vector<WatchEvent>& out) {
    if (!from) return;
    if (from->is_dir) drop_tree(from->path);
    out.push_back(event(WatchEvent::Kind::Removed, {std::move(from->path)}));
    from.reset();
  }

  void report_error(CoreError error, std::vector<WatchEvent>& out) {
    WatchEvent e = event(WatchEvent::Kind::Error, {});
    e.error = std::move(error);
    out.push_back(std::move(e));
  }

  void handle(const inotify_event& ev, std::optional<MovedFrom>& from, std::vector<WatchEvent>& out,
              std::int64_t drained_before) {
    if (ev.mask & IN_Q_OVERFLOW) {
      moved_out(from, out);
      // Folders made while events were lost have no watch yet.
      for (const std::string& root : roots_) {
        if (auto added = add_tree(root, false, out, false); !added)
          report_error(std::move(added.error()), out);
      }
      WatchEvent e = event(WatchEvent::Kind::Error, {});
      e.error = CoreError::io_error({IoKind::Other, "changes were lost: too many at once"});
      e.overflow = true;
      e.since = drained_before;
      out.push_back(std::move(e));
      return;
    }
    if (ev.mask & IN_IGNORED) {
      folders_.erase(ev.wd);
      return;
    }
    auto folder = folders_.find(ev.wd);
    if (folder == folders_.end()) return;
    std::string_view name = ev.len > 0 ? std::string_view(ev.name) : std::string_view();
    std::string path = join(folder->second, name);
    const bool is_dir = (ev.mask & IN_ISDIR) != 0;
    if (!(ev.mask & IN_MOVED_TO)) moved_out(from, out);
    if (ev.mask & IN_CREATE) {
      out.push_back(event(WatchEvent::Kind::Created, {path}));
      if (is_dir)
        if (auto added = add_tree(path, true, out, false); !added)
          report_error(std::move(added.error()), out);
    } else if (ev.mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) {
      if (!is_dir) out.push_back(event(WatchEvent::Kind::Modified, {std::move(path)}));
    } else if (ev.mask & IN_DELETE) {
      out.push_back(event(WatchEvent::Kind::Removed, {std::move(path)}));
    } else if (ev.mask & IN_MOVED_FROM) {
      from = MovedFrom{ev.cookie, std::move(path), is_dir};
    } else if (ev.mask & IN_MOVED_TO) {
      if (from && from->cookie == ev.cookie) {
        out.push_back(event(WatchEvent::Kind::Modified, {from->path, path}));
        if (from->is_dir) {
          rename_tree(from->path, path);
          // A folder made inside it just before the rename may have been looked for under the old
          // name, found gone and never watched: look again under the new one.
          if (auto added = add_tree(path, true, out, false); !added)
            report_error(std::move(added.error()), out);
        }
        from.reset();
      } else {
        moved_out(from, out);
        out.push_back(event(WatchEvent::Kind::Created, {path}));
        if (is_dir)
          if (auto added = add_tree(path, false, out, false); !added)
            report_error(std::move(added.error()), out);
      }
    }
  }

  void run() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      std::vector<WatchEvent> out;
      {
        std::lock_guard lock(mutex_);
        const std::int64_t drained_before = drained_at_;
        std::optional<MovedFrom> from;
        // A bounded number of reads per round, so a flood of changes is still handed on as it comes.
        const auto drain = [&] {
          for (int round = 0; round < 16; ++round) {
            const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
            if (n <= 0) {
              // Everything that happened before now has been read.
              if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) drained_at_ = realtime_ns();
              break;
            }
            for (ssize_t at = 0; at < n;) {
              const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
              handle(*ev, from, out, drained_before);
              at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
          }
        };
        drain();
        // The two halves of a rename are queued one after the other: a read can come between them.
        // Give the second half a moment before the move counts as leaving the tree.
        if (from) {
          pollfd more{fd_.get(), POLLIN, 0};
          if (::poll(&more, 1, kMoveHalfWaitMs) > 0) drain();
        }
        // A move whose other half did not come with it left the tree.
        moved_out(from, out);
      }
      for (WatchEvent& e : out)
        handler_(std::move(e));
    }
  }

  UniqueFd fd_;
  UniqueFd stop_;
  WatchHandler handler_;
  FolderWatcherOptions options_;
  std::mutex mutex_;
  std::unordered_map<int, std::string> folders_;  // watch descriptor → folder path
  std::vector<std::string> roots_;
  std::int64_t drained_at_ = 0;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<FolderWatcher>> FolderWatcher::create(WatchHandler handler,
                                                             FolderWatcherOptions options) {
  UniqueFd fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (fd.get() < 0) return fail(CoreError::from_errno(errno));
  UniqueFd stop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (stop.get() < 0) return fail(CoreError::from_errno(errno));
  return std::make_unique<InotifyWatcher>(std::move(fd), std::move(stop), std::move(handler),
                                          std::move(options));
}

}  // namespace zav::platform
