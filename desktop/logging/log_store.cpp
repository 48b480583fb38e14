#include "desktop/logging/log_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <fmt/format.h>

#include "core/log/level.hpp"
#include "desktop/logging/log_record_json.hpp"

namespace zav::desktop {

namespace {

// Which targets the store keeps: the program's own at every level that passes the filter, the SSH
// client library's from info up. (The FTP client is the program's own, under "zav_core::fs::ftp".)
struct KeptTarget {
  std::string_view prefix;
  log::Threshold from;
};
constexpr KeptTarget kKeptTargets[] = {
    {"zav", log::Threshold::Trace},
    {"libssh", log::Threshold::Info},
};

// Control characters written so that one record stays one line.
void append_escaped(std::string& out, std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:02x}}}", c);
    } else {
      out.push_back(ch);
    }
  }
}

std::string rfc3339_utc(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto since = duration_cast<nanoseconds>(now.time_since_epoch());
  auto secs = duration_cast<seconds>(since);
  auto nanos = (since - secs).count();
  if (nanos < 0) {  // before the epoch: the fraction counts forward from the earlier second
    secs -= seconds(1);
    nanos += 1'000'000'000;
  }
  const std::time_t t = secs.count();
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (nanos % 1'000'000 == 0) {
    if (nanos != 0) fmt::format_to(std::back_inserter(out), ".{:03}", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0) {
    fmt::format_to(std::back_inserter(out), ".{:06}", nanos / 1'000);
  } else {
    fmt::format_to(std::back_inserter(out), ".{:09}", nanos);
  }
  out += "+00:00";
  return out;
}

// Opens for appending, created 0600; other programs may still read, write or delete it.
std::FILE* open_log_file(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (!ec) ::chmod(path.parent_path().c_str(), 0700);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  ::fchmod(fd, 0600);  // a file left by an older run with wider rights
  std::FILE* file = ::fdopen(fd, "a");
  if (!file) {
    ::close(fd);
    return nullptr;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);  // each line goes to the system as it is written
  return file;
}

}  // namespace

bool keeps_target(log::Level level, std::string_view target) {
  for (const KeptTarget& kept : kKeptTargets)
    if (target.starts_with(kept.prefix)) return log::passes(level, kept.from);
  return false;
}

std::string log_record_to_json(const LogRecord& r) {
  return json::write(r);
}

std::string log_file_line(std::chrono::system_clock::time_point now, std::string_view level,
                          std::string_view target, std::string_view message) {
  std::string line = rfc3339_utc(now);
  fmt::format_to(std::back_inserter(line), " {:<5} ", level);
  append_escaped(line, target);
  line.push_back(' ');
  append_escaped(line, message);
  line.push_back('\n');
  return line;
}

LogStore::~LogStore() {
  if (file_) std::fclose(file_);
}

void LogStore::write(const log::Event& event) {
  if (!keeps_target(event.level, event.target)) return;
  LogRecord record;
  {
    std::lock_guard lock(seq_mutex_);
    record.seq = ++last_seq_;
  }
  using namespace std::chrono;
  record.ts = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  record.level = std::string(log::level_name(event.level));
  record.target = std::string(event.target);
  record.message = std::string(event.message);  // masked by the logging chain
  {
    std::lock_guard lock(file_mutex_);
    if (file_) {
      const std::string line =
          log_file_line(system_clock::now(), record.level, record.target, record.message);
      std::fwrite(line.data(), 1, line.size(), file_);
    }
  }
  {
    std::lock_guard lock(records_mutex_);
    if (records_.size() >= kLogRecordsKept) records_.pop_front();
    records_.push_back(record);
  }
  if (app_set_.load(std::memory_order_acquire)) {
    if (const App app = app_.lock()) (void)app.emit("log", log_record_to_json(record));
  }
}

void LogStore::attach(App app, const std::filesystem::path& log_file) {
  std::call_once(app_once_, [&] {
    app_ = app.weak();
    app_set_.store(true, std::memory_order_release);
  });
  std::FILE* file = open_log_file(log_file);
  std::lock_guard lock(file_mutex_);
  if (file_) std::fclose(file_);
  file_ = file;
}

std::vector<LogRecord> LogStore::records() const {
  std::lock_guard lock(records_mutex_);
  return {records_.begin(), records_.end()};
}

void LogStore::clear() {
  std::lock_guard lock(records_mutex_);
  records_.clear();
}

}  // namespace zav::desktop
