// The saved site's JSON object as the commands read it from the page and write it back: the
// whole site (`profile_from_json_value`, `write_profile`) and its parts, for the commands that build
// objects of their own (the site list, the known-hosts list). Everything goes through the one JSON
// mapping of the stored records (core/json/store_records.hpp): member names, order, the reader's
// rules and its messages are those of that declaration, so the page, the store and the site-list
// file see one form.
//
// Reading takes an argument value that the bridge parsed with its repeated keys kept: members are
// taken in the byte order of their names, the first failing one ends the reading, and a repeated
// name fails there with "duplicate field `k`". Errors are CoreError::Invalid whose detail is the
// reader's message without a position (the command wraps it in its argument error). Unknown
// members are skipped at every level and never written back. Writing cannot fail.
// Pure functions; no I/O, no secrets (none is a member of any of these objects).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/json/store_records.hpp"

namespace zav::desktop {

Result<Profile> profile_from_json_value(const json::Value& value);
Result<Protocol> read_protocol(const json::Value& value);
Result<AuthMode> read_auth_mode(const json::Value& value);
// null: no proxy / no jump host.
Result<std::optional<ProxyConfig>> read_proxy(const json::Value& value);
Result<std::optional<JumpHost>> read_jump(const json::Value& value);

// The compact object with all 21 members in their declared order.
std::string write_profile(const Profile& profile);

// Each appends one member, its name and value, to an object being written.
void write_protocol(json::ObjectWriter& object, Protocol protocol);
void write_auth(json::ObjectWriter& object, const AuthMode& auth);
void write_passive_mode(json::ObjectWriter& object, std::optional<bool> passive_mode);
void write_proxy(json::ObjectWriter& object, const std::optional<ProxyConfig>& proxy);
void write_jump(json::ObjectWriter& object, const std::optional<JumpHost>& jump);
// "port" in decimal: a site's, its proxy's, its jump host's and each known host's.
void write_port_field(json::ObjectWriter& object, std::uint16_t port);

}  // namespace zav::desktop
