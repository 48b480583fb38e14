// The log store: the run's last 5000 log records for the page, the log file and the page feed.
// It is the program's own sink in the logging chain (log::Sink): it keeps the events of the
// program's own targets ("zav…", every level that passes the filter) and, from info up, those of
// the SSH and FTP client machinery; each kept record gets the next sequence number (1 first, never
// reset) and a millisecond timestamp, goes as one line to the log file, into the queue (the oldest
// dropped beyond 5000) and to the page as the event "log".
//
// Before attach the records go to the queue only (no file line, no event). attach gives the store
// the application handle (kept only the first time, and weakly: the application holds the store,
// and once it has gone records no longer reach a page) and opens the log file for appending (0600,
// its folder created 0700); a file that cannot be opened leaves the run without a file, silently.
//
// The file line: "<UTC RFC 3339 time with +00:00> <level padded to 5> <target> <message>\n", where
// CR, LF and the other control characters of the message and target are written escaped (\r, \n,
// \t, \u{1b}…), so text from a server cannot forge a line of its own.
//
// Threads: write runs on whichever thread logs. The sequence, the queue and the file have a lock
// each, held for their own step only and never two at once, never while the event is sent.
// Nothing here logs (the logging chain drops events made inside a sink).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/log/sink.hpp"
#include "desktop/app/app.hpp"

namespace zav::desktop {

inline constexpr std::size_t kLogRecordsKept = 5000;
inline constexpr std::string_view kLogFileName = "zav-courier.log";

struct LogRecord {
  std::uint64_t seq = 0;
  std::int64_t ts = 0;  // ms since the Unix epoch, UTC
  std::string level;    // "trace" … "error"
  std::string target;
  std::string message;  // masked
  bool operator==(const LogRecord&) const = default;
};

// {"seq":…,"ts":…,"level":…,"target":…,"message":…}, compact (log_record_json.hpp).
std::string log_record_to_json(const LogRecord& record);
// One file line (with its line feed) written at `now`.
std::string log_file_line(std::chrono::system_clock::time_point now, std::string_view level,
                          std::string_view target, std::string_view message);
// Whether the store keeps an event of this target at this level.
bool keeps_target(log::Level level, std::string_view target);

class LogStore final : public log::Sink {
 public:
  LogStore() = default;
  ~LogStore() override;

  bool wants(log::Level level, std::string_view target) const override { return keeps_target(level, target); }
  void write(const log::Event& event) override;

  void attach(App app, const std::filesystem::path& log_file);
  std::vector<LogRecord> records() const;
  void clear();

 private:
  std::once_flag app_once_;
  App::Weak app_;  // set once by attach; read only after app_set_. The application holds the store.
  std::atomic<bool> app_set_{false};

  std::mutex seq_mutex_;
  std::uint64_t last_seq_ = 0;

  mutable std::mutex records_mutex_;
  std::deque<LogRecord> records_;

  std::mutex file_mutex_;
  std::FILE* file_ = nullptr;
};

}  // namespace zav::desktop
