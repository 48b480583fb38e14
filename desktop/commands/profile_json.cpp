/*
 * Gives the commands typed entry points to the shared JSON code; the type named in each call picks
 * the mapping, and results and errors pass through unchanged.
 */
#include "desktop/commands/profile_json.hpp"

namespace zav::desktop {

Result<Profile> profile_from_json_value(const json::Value& value) {
  return json::decode<Profile>(value);
}

Result<Protocol> read_protocol(const json::Value& value) {
  return json::decode<Protocol>(value);
}

Result<AuthMode> read_auth_mode(const json::Value& value) {
  return json::decode<AuthMode>(value);
}

// Two levels to tell apart: a failed Result is a value that could not be read, while a successful
// one may still hold an empty optional.
Result<std::optional<ProxyConfig>> read_proxy(const json::Value& value) {
  return json::decode<std::optional<ProxyConfig>>(value);
}

Result<std::optional<JumpHost>> read_jump(const json::Value& value) {
  return json::decode<std::optional<JumpHost>>(value);
}

std::string write_profile(const Profile& profile) {
  return json::write(profile);
}

// The member names in these writers are literals, so renaming a member in the record mapping means
// changing it here too.
void write_protocol(json::ObjectWriter& object, Protocol protocol) {
  object.member("protocol", protocol);
}

void write_auth(json::ObjectWriter& object, const AuthMode& auth) {
  object.member("auth", auth);
}

void write_passive_mode(json::ObjectWriter& object, std::optional<bool> passive_mode) {
  object.member("passive_mode", passive_mode);
}

void write_proxy(json::ObjectWriter& object, const std::optional<ProxyConfig>& proxy) {
  object.member("proxy", proxy);
}

void write_jump(json::ObjectWriter& object, const std::optional<JumpHost>& jump) {
  object.member("jump", jump);
}

void write_port_field(json::ObjectWriter& object, std::uint16_t port) {
  object.member("port", port);
}

}  // namespace zav::desktop
