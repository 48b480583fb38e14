// The organisation commands: the status, the server address, the ways into a session (password,
// test identity, browser device code, registration), signing out, the refresh, and the messages and
// last changes, each one call through org_request (desktop/org). Every failure is the CoreError
// org_request answered, passed on unchanged. The event "org" carries OrgEvent.
// Threads: org_status on the main thread (copies under the session lock); the rest are tasks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.hpp"
#include "core/json/json.hpp"
#include "desktop/app_state.hpp"
#include "desktop/commands/command_args.hpp"
#include "desktop/org/org_session.hpp"

namespace zav::desktop {

struct OrgStatus {
  std::optional<std::string> server_url;
  json::Value config;
  bool signed_in = false;
  json::Value user;
  json::Value department;
  std::optional<std::string> blocked;
  std::map<std::string, std::string, std::less<>> levels;
  std::vector<json::Value> ai;
};

struct OrgSetServerArgs {
  std::string url;
};
struct OrgPasswordArgs {
  std::string email;
  std::string password;
};
struct OrgTestSignInArgs {
  std::string trellum_id;
};
struct OrgDevicePollArgs {
  std::string code;
};
struct OrgRegisterArgs {
  std::string name;
  std::string email;
  std::string password;
};
struct OrgMessagesArgs {
  std::optional<std::int64_t> since;
};
struct OrgSendMessageArgs {
  std::string body;
};
struct OrgMarkReadArgs {
  std::vector<std::int64_t> ids;
};
struct OrgLastChangesArgs {
  std::string profile_id;
  std::string dir;
};

// The address org_set_server keeps: trimmed, trailing "/" cut, "https://" put in front of an
// address without a scheme; none for an empty one; Invalid "the organisation server must use
// https://" for plain http to a host that is not this machine's loopback.
Result<std::optional<std::string>> normalize_org_server(std::string_view url);

Result<OrgStatus> org_status(AppState& state, NoArgs);
Task<Result<json::Value>> org_set_server(AppState& state, OrgSetServerArgs args);
Task<Status> org_password_sign_in(AppState& state, OrgPasswordArgs args);
Task<Status> org_test_sign_in(AppState& state, OrgTestSignInArgs args);
Task<Result<json::Value>> org_device_start(AppState& state, NoArgs);
Task<Result<std::string>> org_device_poll(AppState& state, OrgDevicePollArgs args);
Task<Result<std::string>> org_register(AppState& state, OrgRegisterArgs args);
Task<Status> org_sign_out(AppState& state, NoArgs);
Task<Status> org_refresh(AppState& state, NoArgs);
Task<Result<json::Value>> org_messages(AppState& state, OrgMessagesArgs args);
Task<Result<json::Value>> org_send_message(AppState& state, OrgSendMessageArgs args);
Task<Status> org_mark_read(AppState& state, OrgMarkReadArgs args);
Task<Result<json::Value>> org_last_changes(AppState& state, OrgLastChangesArgs args);

}  // namespace zav::desktop

template <>
struct zav::json::Record<zav::desktop::OrgStatus> {
  static constexpr std::string_view name = "OrgStatus";
  static auto fields() {
    using S = zav::desktop::OrgStatus;
    return std::tuple{field("server_url", &S::server_url), field("config", &S::config),
                      field("signed_in", &S::signed_in),   field("user", &S::user),
                      field("department", &S::department), field("blocked", &S::blocked),
                      field("levels", &S::levels),         field("ai", &S::ai)};
  }
};
template <>
struct zav::json::Record<zav::desktop::OrgSetServerArgs> {
  static constexpr std::string_view name = "OrgSetServerArgs";
  static auto fields() { return std::tuple{field("url", &zav::desktop::OrgSetServerArgs::url)}; }
};
template <>
struct zav::json::Record<zav::desktop::OrgPasswordArgs> {
  static constexpr std::string_view name = "OrgPasswordArgs";
  static auto fields() {
    using A = zav::desktop::OrgPasswordArgs;
    return std::tuple{field("email", &A::email), field("password", &A::password)};
  }
};
template <>
struct zav::json::Record<zav::desktop::OrgTestSignInArgs> {
  static constexpr std::string_view name = "OrgTestSignInArgs";
  static auto fields() {
    return std::tuple{field("trellumId", &zav::desktop::OrgTestSignInArgs::trellum_id)};
  }
};
template <>
struct zav::json::Record<zav::desktop::OrgDevicePollArgs> {
  static constexpr std::string_view name = "OrgDevicePollArgs";
  static auto fields() { return std::tuple{field("code", &zav::desktop::OrgDevicePollArgs::code)}; }
};
template <>
struct zav::json::Record<zav::desktop::OrgRegisterArgs> {
  static constexpr std::string_view name = "OrgRegisterArgs";
  static auto fields() {
    using A = zav::desktop::OrgRegisterArgs;
    return std::tuple{field("name", &A::name), field("email", &A::email), field("password", &A::password)};
  }
};
template <>
struct zav::json::Record<zav::desktop::OrgMessagesArgs> {
  static constexpr std::string_view name = "OrgMessagesArgs";
  static auto fields() { return std::tuple{field("since", &zav::desktop::OrgMessagesArgs::since)}; }
};
template <>
struct zav::json::Record<zav::desktop::OrgSendMessageArgs> {
  static constexpr std::string_view name = "OrgSendMessageArgs";
  static auto fields() { return std::tuple{field("body", &zav::desktop::OrgSendMessageArgs::body)}; }
};
template <>
struct zav::json::Record<zav::desktop::OrgMarkReadArgs> {
  static constexpr std::string_view name = "OrgMarkReadArgs";
  static auto fields() { return std::tuple{field("ids", &zav::desktop::OrgMarkReadArgs::ids)}; }
};
template <>
struct zav::json::Record<zav::desktop::OrgLastChangesArgs> {
  static constexpr std::string_view name = "OrgLastChangesArgs";
  static auto fields() {
    using A = zav::desktop::OrgLastChangesArgs;
    return std::tuple{field("profileId", &A::profile_id), field("dir", &A::dir)};
  }
};
// The event's shape for the page's types (org_event_json writes each kind with its own members).
template <>
struct zav::json::Enum<zav::desktop::OrgEvent::Type> {
  static constexpr std::string_view name = "OrgEventType";
  static constexpr EnumText<zav::desktop::OrgEvent::Type> values[] = {
      {zav::desktop::OrgEvent::Type::Blocked, "blocked"},
      {zav::desktop::OrgEvent::Type::Sites, "sites"},
      {zav::desktop::OrgEvent::Type::Session, "session"},
      {zav::desktop::OrgEvent::Type::Message, "message"}};
};
template <>
struct zav::json::Record<zav::desktop::OrgEvent> {
  static constexpr std::string_view name = "OrgEvent";
  static auto fields() {
    using E = zav::desktop::OrgEvent;
    return std::tuple{field("type", &E::type), field("reason", &E::reason), field("message", &E::message)};
  }
};
