/*
 * Brings the saved profiles and the session in line with what the organisation server lists. The
 * account and site answers are fetched first, and a failure there returns before anything is
 * changed. Sites and the user's other computers are then saved as managed profiles while their ids
 * are gathered, and managed profiles outside that set are deleted. Last, the session gets the new
 * lists in one change, cached site credentials are dropped and an event announces the result. The
 * lists of computers and assistants are optional: a failure to get them does not fail the refresh.
 */
#include "desktop/org/org_refresh.hpp"

#include <chrono>
#include <set>

#include "core/enum_text.hpp"
#include "core/log/logger.hpp"
#include "core/net/protocols.hpp"
#include "core/store/store.hpp"
#include "desktop/org/org_request.hpp"
#include "desktop/org/org_session.hpp"
#include "desktop/org/org_state.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::org";

// Wall-clock seconds, passed to the store with every save and delete.
std::int64_t unix_now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Null for a missing member, one that is not text, or a value that is no object, so callers need
// no checks of their own. The pointer refers into `v`.
const std::string* text_at(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  const json::Value* m = v.find(key);
  return m && m->is_string() ? &m->as_string() : nullptr;
}

// Treats an empty text like a missing one, so that optional profile fields stay unset.
std::optional<std::string> non_empty(const json::Value& v, std::string_view key) {
  const std::string* t = text_at(v, key);
  if (!t || t->empty()) return std::nullopt;
  return *t;
}

}  // namespace

// Never fails: missing members become defaults or empty texts, and refresh_org validates the
// result before it is saved.
Profile department_site_profile(const json::Value& site, const std::string& department) {
  Profile p;
  const std::string* id = text_at(site, "id");
  p.id = std::string(kOrgSitePrefix) + (id ? *id : std::string());
  p.name = non_empty(site, "name").value_or("Site");
  p.folder = department;
  p.protocol = Protocol::Sftp;
  // An unknown protocol name leaves SFTP in place, and so does the device protocol, which is kept
  // for the user's own computers.
  if (const std::string* proto = text_at(site, "protocol"))
    if (auto known = from_text<Protocol>(*proto); known && *known != Protocol::Device) p.protocol = *known;
  const std::string* host = text_at(site, "host");
  p.host = host ? *host : std::string();
  // Must come after the protocol is settled, as the default port depends on it; a port sent by the
  // server then replaces it.
  p.port = protocol_info(p.protocol).default_port;
  if (const json::Value* port = site.find("port"); port && port->kind() == json::Value::Kind::UInt)
    p.port = static_cast<std::uint16_t>(port->as_uint() & 0xFFFF);
  const std::string* user = text_at(site, "username");
  p.username = user ? *user : std::string();
  p.remote_path = non_empty(site, "remote_path");
  const std::string* level = text_at(site, "level");
  p.notes = "Department site, access: " +
            std::string(access_level_status_text(access_level_from_text(level ? *level : "")));
  p.region = non_empty(site, "region");
  // Marks the profile as the server's: the clean-up in refresh_org deletes only managed profiles,
  // so the user's own sites are left alone.
  p.managed = true;
  if (const json::Value* keep = site.find("keep_deleted_days");
      keep && keep->kind() == json::Value::Kind::UInt)
    p.keep_deleted_days = static_cast<std::uint32_t>(keep->as_uint() & 0xFFFFFFFFu);
  p.versions_path = non_empty(site, "versions_path");
  return p;
}

Profile device_site_profile(const json::Value& computer) {
  Profile p;
  const std::string* id = text_at(computer, "id");
  p.id = std::string(kDeviceSitePrefix) + (id ? *id : std::string());
  const std::string* name = text_at(computer, "name");
  p.name = name ? *name : std::string("My computer");
  p.folder = "My computers";
  p.protocol = Protocol::Device;
  p.port = 443;
  const std::string* machine = text_at(computer, "machine");
  p.username = machine ? *machine : std::string();
  // Only a true boolean counts as online; a missing or differently typed member reads as offline.
  const json::Value* online = computer.find("online");
  p.notes =
      online && online->is_bool() && online->as_bool() ? "Your computer: online" : "Your computer: offline";
  p.managed = true;
  return p;
}

Task<Status> refresh_org(OrgState& org, Store& store) {
  ZAV_CO_TRY(json::Value me, co_await org_request(org, "GET", "/me"));
  ZAV_CO_TRY(json::Value listed, co_await org_request(org, "GET", "/sites"));
  // An answer that is no list says nothing of the sites: keeping them beats deleting every one
  // (and leaving tombstones behind).
  if (!listed.is_array())
    co_return fail(CoreError::protocol("the organisation server sent no list of sites"));
  std::string department = "Department";
  if (const json::Value* dept = me.is_object() ? me.find("department") : nullptr)
    if (const std::string* name = text_at(*dept, "name")) department = *name;
  std::vector<json::Value> sites = listed.items();

  std::map<std::string, AccessLevel, std::less<>> levels;
  std::set<std::string, std::less<>> kept;
  for (const json::Value& site : sites) {
    Profile p = department_site_profile(site, department);
    // One site the server describes badly is left out; the others still arrive.
    if (Status valid = validate_profile(p); !valid) {
      ZAV_LOG_WARN(kLogTarget, "organisation: skipped the department site {}: {}", p.name,
                   valid.error().message());
      // The skipped id is not in `kept` either, so a copy saved by an earlier refresh is deleted
      // below.
      continue;
    }
    // A store error ends the refresh here, before any profile is deleted.
    ZAV_CO_TRY_VOID(store.save_profile(p, unix_now()));
    const std::string* level = text_at(site, "level");
    levels[p.id] = access_level_from_text(level ? *level : "");
    kept.insert(p.id);
  }
  // Stored before the computers are listed, since the id is needed to leave this one out. If the
  // answer has no id, the known one stays.
  if (const json::Value* device = me.is_object() ? me.find("device") : nullptr)
    if (const std::string* id = text_at(*device, "id"))
      org.change_session([&](OrgSession& s) { s.device_id = *id; });
  const std::optional<std::string> own_id = org.session().device_id;

  Result<json::Value> remote = co_await org_request(org, "GET", "/remote");
  // False also for an answer that is not a list. The clean-up must tell "no computers" from "not
  // known", or one failed request would remove them all.
  const bool computers_known = remote && remote->is_array();
  if (computers_known) {
    for (const json::Value& computer : remote->items()) {
      const std::string* id = text_at(computer, "id");
      if (!id || (own_id && *id == *own_id)) continue;
      Profile p = device_site_profile(computer);
      if (Status saved = store.save_profile(p, unix_now()); !saved) {
        ZAV_LOG_WARN(kLogTarget, "remote access: could not list {}: {}", p.name, saved.error().message());
        continue;
      }
      kept.insert(p.id);
    }
  }

  ZAV_CO_TRY(const std::vector<Profile> saved, store.list_profiles());
  // With "org:1", "org:2" and a site of the user's own saved, a server list holding only "org:1"
  // deletes "org:2" and nothing else.
  for (const Profile& p : saved) {
    // Without an answer about the computers, the ones saved stay as they are.
    if (!p.managed || kept.contains(p.id) || (!computers_known && p.id.starts_with(kDeviceSitePrefix)))
      continue;
    ZAV_CO_TRY_VOID(store.delete_profile_at(p.id, unix_now()));
  }

  Result<json::Value> ai = co_await org_request(org, "GET", "/ai");
  // Unlike the computers, assistants are not carried over: a failed or malformed answer empties
  // the list.
  std::vector<json::Value> assistants = ai && ai->is_array() ? ai->items() : std::vector<json::Value>{};

  // One call replaces everything together, so the new sites are not paired with old levels. The
  // sites include those skipped above, and an earlier block is lifted because the server has
  // answered.
  org.change_session([&](OrgSession& s) {
    s.me = std::move(me);
    s.sites = std::move(sites);
    s.levels = std::move(levels);
    s.blocked.reset();
    s.ai = std::move(assistants);
  });
  // Dropped before the event goes out, so that whoever reacts to it does not meet credentials
  // cached under the previous lists.
  org.clear_site_credentials();
  emit_org_event(org, {OrgEvent::Type::Sites, {}, {}});
  co_return Status{};
}

}  // namespace zav::desktop
