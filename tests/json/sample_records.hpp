// Records shaped like the program's saved site, scheduled job and chat message, declared here so the
// reader's messages can be checked against the texts those records' users quote, without depending on
// the modules that own the real records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/json.hpp"

namespace sample {

enum class Protocol { Sftp, Ftp, Ftps, FtpsImplicit, S3, Webdavs, Webdav, Device };
enum class ProxyKind { Socks5, Http };

struct AuthPassword {
  bool operator==(const AuthPassword&) const = default;
};
struct AuthKeyFile {
  std::string path;
  bool operator==(const AuthKeyFile&) const = default;
};
struct AuthAsk {
  bool operator==(const AuthAsk&) const = default;
};
struct AuthAnonymous {
  bool operator==(const AuthAnonymous&) const = default;
};
struct AuthAgent {
  bool operator==(const AuthAgent&) const = default;
};
struct AuthMode : std::variant<AuthPassword, AuthKeyFile, AuthAsk, AuthAnonymous, AuthAgent> {
  using variant::variant;
};

struct ProxyConfig {
  ProxyKind kind = ProxyKind::Socks5;
  std::string host;
  std::uint16_t port = 0;
  std::optional<std::string> username;
  bool operator==(const ProxyConfig&) const = default;
};

struct JumpHost {
  std::string host;
  std::uint16_t port = 0;
  std::string username;
  AuthMode auth;
  bool operator==(const JumpHost&) const = default;
};

struct Profile {
  std::string id, name;
  std::optional<std::string> folder;
  Protocol protocol = Protocol::Sftp;
  std::string host;
  std::uint16_t port = 0;
  std::string username;
  AuthMode auth;
  std::optional<std::string> remote_path, local_path;
  std::optional<bool> passive_mode;
  bool favorite = false;
  std::optional<std::string> notes, web_url, web_root;
  std::optional<ProxyConfig> proxy;
  std::optional<JumpHost> jump;
  std::optional<std::string> region;
  bool managed = false;
  std::uint32_t keep_deleted_days = 0;
  std::optional<std::string> versions_path;
  bool operator==(const Profile&) const = default;
};

struct Interval {
  std::uint32_t minutes = 0;
  bool operator==(const Interval&) const = default;
};
struct Daily {
  std::uint8_t hour = 0, minute = 0;
  bool operator==(const Daily&) const = default;
};
struct Weekly {
  std::uint8_t weekday = 0, hour = 0, minute = 0;
  bool operator==(const Weekly&) const = default;
};
using Timetable = std::variant<Interval, Daily, Weekly>;

enum class CompareBy { SizeTime, Size, Checksum };

struct CompareOptions {
  CompareBy compare_by = CompareBy::SizeTime;
  std::int64_t tolerance_secs = 2;
  bool include_hidden = false;
  std::vector<std::string> exclude;
  bool operator==(const CompareOptions&) const = default;
};

struct Endpoint {
  std::optional<std::string> profile_id;
  std::string path;
  bool operator==(const Endpoint&) const = default;
};

struct Schedule {
  std::string id;
  Timetable timetable;
  CompareOptions options;
  std::optional<std::int64_t> last_run;
  std::int64_t created_at = 0;
  bool operator==(const Schedule&) const = default;
};

struct BlockText {
  std::string text;
};
struct BlockToolCall {
  std::string id, name;
  zav::json::Value input;
};
struct BlockToolResult {
  std::string id, content;
  bool is_error = false;
};
using Block = std::variant<BlockText, BlockToolCall, BlockToolResult>;

struct ChatMsg {
  std::string role;
  std::vector<Block> blocks;
  std::optional<zav::json::Value> raw;
};

struct Limits {
  std::uint64_t max_concurrent = 10;
  std::uint32_t limits_version = 1;
  std::optional<std::string> update_url;
  bool operator==(const Limits&) const = default;
};

}  // namespace sample

namespace zav::json {

template <>
struct Enum<sample::Protocol> {
  using P = sample::Protocol;
  static constexpr EnumText<P> values[] = {
      {P::Sftp, "sftp"}, {P::Ftp, "ftp"},         {P::Ftps, "ftps"},     {P::FtpsImplicit, "ftps_implicit"},
      {P::S3, "s3"},     {P::Webdavs, "webdavs"}, {P::Webdav, "webdav"}, {P::Device, "device"},
  };
};

template <>
struct Enum<sample::ProxyKind> {
  static constexpr EnumText<sample::ProxyKind> values[] = {{sample::ProxyKind::Socks5, "socks5"},
                                                           {sample::ProxyKind::Http, "http"}};
};

template <>
struct Enum<sample::CompareBy> {
  using C = sample::CompareBy;
  static constexpr EnumText<C> values[] = {
      {C::SizeTime, "size_time"}, {C::Size, "size"}, {C::Checksum, "checksum"}};
};

template <>
struct Tagged<sample::AuthMode> {
  static constexpr std::string_view name = "AuthMode", tag = "type";
  static auto alternatives() {
    using namespace sample;
    return std::tuple{alternative<AuthPassword>("password", "Password"),
                      alternative<AuthKeyFile>("key_file", "KeyFile", field("path", &AuthKeyFile::path)),
                      alternative<AuthAsk>("ask", "Ask"),
                      alternative<AuthAnonymous>("anonymous", "Anonymous"),
                      alternative<AuthAgent>("agent", "Agent")};
  }
};

template <>
struct Record<sample::ProxyConfig> {
  static constexpr std::string_view name = "ProxyConfig";
  static auto fields() {
    using P = sample::ProxyConfig;
    return std::tuple{field("kind", &P::kind), field("host", &P::host), field("port", &P::port),
                      field("username", &P::username, defaulted)};
  }
};

template <>
struct Record<sample::JumpHost> {
  static constexpr std::string_view name = "JumpHost";
  static auto fields() {
    using J = sample::JumpHost;
    return std::tuple{field("host", &J::host), field("port", &J::port), field("username", &J::username),
                      field("auth", &J::auth)};
  }
};

template <>
struct Record<sample::Profile> {
  static constexpr std::string_view name = "Profile";
  static auto fields() {
    using P = sample::Profile;
    return std::tuple{
        field("id", &P::id),
        field("name", &P::name),
        field("folder", &P::folder, defaulted),
        field("protocol", &P::protocol),
        field("host", &P::host),
        field("port", &P::port),
        field("username", &P::username),
        field("auth", &P::auth),
        field("remote_path", &P::remote_path, defaulted),
        field("local_path", &P::local_path, defaulted),
        field("passive_mode", &P::passive_mode, defaulted),
        field("favorite", &P::favorite, defaulted),
        field("notes", &P::notes, defaulted),
        field("web_url", &P::web_url, defaulted),
        field("web_root", &P::web_root, defaulted),
        field("proxy", &P::proxy, defaulted),
        field("jump", &P::jump, defaulted),
        field("region", &P::region, defaulted),
        field("managed", &P::managed, defaulted),
        field("keep_deleted_days", &P::keep_deleted_days, defaulted),
        field("versions_path", &P::versions_path, defaulted),
    };
  }
};

template <>
struct Tagged<sample::Timetable> {
  static constexpr std::string_view name = "Timetable", tag = "every";
  static auto alternatives() {
    using namespace sample;
    return std::tuple{
        alternative<Interval>("interval", "Interval", field("minutes", &Interval::minutes)),
        alternative<Daily>("daily", "Daily", field("hour", &Daily::hour), field("minute", &Daily::minute)),
        alternative<Weekly>("weekly", "Weekly", field("weekday", &Weekly::weekday),
                            field("hour", &Weekly::hour), field("minute", &Weekly::minute))};
  }
};

template <>
struct Record<sample::CompareOptions> {
  static constexpr std::string_view name = "CompareOptions";
  static auto fields() {
    using C = sample::CompareOptions;
    return std::tuple{field("compare_by", &C::compare_by, defaulted),
                      field("tolerance_secs", &C::tolerance_secs, defaulted),
                      field("include_hidden", &C::include_hidden, defaulted),
                      field("exclude", &C::exclude, defaulted)};
  }
};

template <>
struct Record<sample::Endpoint> {
  static constexpr std::string_view name = "Endpoint";
  static auto fields() {
    using E = sample::Endpoint;
    return std::tuple{field("profile_id", &E::profile_id, defaulted), field("path", &E::path)};
  }
};

template <>
struct Record<sample::Schedule> {
  static constexpr std::string_view name = "Schedule";
  static auto fields() {
    using S = sample::Schedule;
    return std::tuple{field("id", &S::id), field("timetable", &S::timetable),
                      field("options", &S::options, defaulted), field("last_run", &S::last_run, defaulted),
                      field("created_at", &S::created_at, defaulted)};
  }
};

template <>
struct Tagged<sample::Block> {
  static constexpr std::string_view name = "Block", tag = "type";
  static auto alternatives() {
    using namespace sample;
    return std::tuple{
        alternative<BlockText>("text", "Text", field("text", &BlockText::text)),
        alternative<BlockToolCall>("tool_call", "ToolCall", field("id", &BlockToolCall::id),
                                   field("name", &BlockToolCall::name),
                                   field("input", &BlockToolCall::input)),
        alternative<BlockToolResult>("tool_result", "ToolResult", field("id", &BlockToolResult::id),
                                     field("content", &BlockToolResult::content),
                                     field("is_error", &BlockToolResult::is_error, defaulted))};
  }
};

template <>
struct Record<sample::ChatMsg> {
  static constexpr std::string_view name = "ChatMsg";
  static auto fields() {
    using M = sample::ChatMsg;
    return std::tuple{field("role", &M::role), field("blocks", &M::blocks), field("raw", &M::raw, defaulted)};
  }
};

// Reading differs from the record's own default in one key, as for the settings' limits version.
template <>
struct Record<sample::Limits> {
  static constexpr std::string_view name = "Limits";
  static auto fields() {
    using L = sample::Limits;
    return std::tuple{field("maxConcurrent", &L::max_concurrent, defaulted),
                      field("limitsVersion", &L::limits_version, default_to(0u)),
                      field("updateUrl", &L::update_url, defaulted)};
  }
};

}  // namespace zav::json
