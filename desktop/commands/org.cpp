/*
 * Turns the organisation commands into calls to the organisation server and keeps the shared
 * OrgState in step with the answers. Ordinary calls go through org_request, while org_set_server
 * probes a candidate address directly, because it is not the session's server yet. Sign-in replies
 * end in apply_sign_in, and leaving or switching servers goes through sign_out_org; both also get
 * the secrets and the store. The device sign-in takes two commands: org_device_start supplies the
 * browser address, then org_device_poll is called with a code until the status settles.
 */
#include "desktop/commands/org.hpp"

#include "core/net/http_client.hpp"
#include "core/net/http_status.hpp"
#include "core/net/loopback.hpp"
#include "core/net/uri_encode.hpp"
#include "core/secrets/secrets.hpp"
#include "core/store/store.hpp"
#include "core/text/unicode.hpp"
#include "desktop/commands/app_info.hpp"
#include "desktop/org/org_refresh.hpp"
#include "desktop/org/org_request.hpp"
#include "desktop/org/org_state.hpp"

namespace zav::desktop {
namespace {

// 4 * 1024 * 1024 = 4194304 bytes, given both to the request and to the body read.
constexpr std::uint64_t kProbeReplyCap = 4u * 1024 * 1024;

// state.org must be set before a command runs, as it is dereferenced without a test.
OrgState& org_of(AppState& state) {
  return *state.org;
}

json::Value object_of(std::vector<json::Value::Member> members) {
  return json::Value::object(std::move(members));
}

// The body every sign-in sends about this computer, keys in ascending order after `first`.
json::Value sign_in_body(std::vector<json::Value::Member> before, std::vector<json::Value::Member> after) {
  // The order is before, device_name, platform, after; callers that pick members by index depend
  // on it.
  std::vector<json::Value::Member> members = std::move(before);
  members.push_back({"device_name", json::Value(local_device_name())});
  members.push_back({"platform", json::Value(kPlatform)});
  for (auto& m : after)
    members.push_back(std::move(m));
  return object_of(std::move(members));
}

// Fetches the server's config as the test that an address is usable. No answer or a status outside
// 200 to 299 becomes a connection error naming the server, and a body that is not JSON becomes a
// protocol error. Only the address and the size cap are set on the request here, no session token.
Task<Result<json::Value>> probe_server(OrgState& org, const std::string& server) {
  HttpRequest request;
  request.url = server + "/api/v1/config";
  request.max_response_bytes = kProbeReplyCap;
  Result<HttpResponse> sent = co_await org.client()->send(std::move(request));
  if (!sent)
    co_return fail(CoreError::connection("cannot reach " + server + ": " + error_chain_text(sent.error())));
  HttpResponse reply = std::move(*sent);
  if (reply.status() < 200 || reply.status() > 299) {
    std::string status = std::to_string(reply.status());
    if (const std::string_view phrase = http_reason_phrase(reply.status()); !phrase.empty())
      status += " " + std::string(phrase);
    co_return fail(CoreError::connection(server + " is not a ZAV server (answered " + status + ")"));
  }
  ZAV_CO_TRY(const std::string text, co_await reply.read_text(kProbeReplyCap));
  auto parsed = json::parse(text);
  if (!parsed) co_return fail(CoreError::protocol(parsed.error().detail));
  co_return std::move(*parsed);
}

}  // namespace

Result<std::optional<std::string>> normalize_org_server(std::string_view url) {
  std::string address(text::trim_unicode_space(url));
  while (!address.empty() && address.back() == '/')
    address.pop_back();
  // Input made only of spaces and slashes is empty by now and means "no server", not an error.
  if (address.empty()) return std::optional<std::string>{};
  if (!address.starts_with("http://") && !address.starts_with("https://")) address = "https://" + address;
  // Runs after the scheme is added, so a bare host passes as https and only an explicit http
  // address can be refused.
  ZAV_TRY_VOID(require_https_unless_loopback(address, "the organisation server must use https://"));
  return std::optional<std::string>(std::move(address));
}

Result<OrgStatus> org_status(AppState& state, NoArgs) {
  // Works on one copy of the session, so all the fields describe the same moment even if a task
  // changes it meanwhile.
  const OrgSession s = org_of(state).session();
  OrgStatus out;
  out.server_url = s.server_url;
  if (s.config) out.config = *s.config;
  // A token alone is not enough: until the account data in me is there too, the page is told it is
  // signed out.
  out.signed_in = s.token.has_value() && s.me.has_value();
  if (s.me && s.me->is_object()) {
    if (const json::Value* u = s.me->find("user")) out.user = *u;
    if (const json::Value* d = s.me->find("department")) out.department = *d;
  }
  out.blocked = s.blocked;
  for (const auto& [id, level] : s.levels)
    out.levels.emplace(id, std::string(access_level_status_text(level)));
  out.ai = s.ai;
  return out;
}

Task<Result<json::Value>> org_set_server(AppState& state, OrgSetServerArgs args) {
  OrgState& org = org_of(state);
  const bool blank = text::trim_unicode_space(args.url).empty();
  if (blank) co_await sign_out_org(org, *state.secrets, *state.store);
  ZAV_CO_TRY(const std::optional<std::string> server, normalize_org_server(args.url));
  std::optional<json::Value> config;
  if (server) {
    // The probe comes before anything is saved, so an address that does not answer properly leaves
    // the settings and the session as they were.
    ZAV_CO_TRY(json::Value probed, co_await probe_server(org, *server));
    config = std::move(probed);
  }
  // Loaded again right before saving, so the other settings are written back with their stored
  // values.
  ZAV_CO_TRY(Settings settings, state.store->load_settings());
  settings.orgServerUrl = server;
  ZAV_CO_TRY_VOID(state.store->save_settings(settings));
  // The session belongs to the server it was made with: its token never goes to another one.
  const OrgSession before = org.session();
  // Must run before change_session replaces server_url, while the session still names its old
  // server. Setting the same address again keeps the sign-in.
  if (server && before.token && before.server_url != server)
    co_await sign_out_org(org, *state.secrets, *state.store);
  org.change_session([&](OrgSession& s) {
    s.server_url = server;
    s.config = config;
  });
  // The lambda above copied config into the session, so it can be moved out here; without a server
  // the answer is a default json::Value.
  co_return config ? std::move(*config) : json::Value();
}

Task<Status> org_password_sign_in(AppState& state, OrgPasswordArgs args) {
  // The email is trimmed but the password is sent exactly as typed, since spaces may belong to it.
  // The members start as email, device_name, platform, password, so indexes 2 and 3 are the last
  // two.
  json::Value body = sign_in_body({{"email", json::Value(text::trim_unicode_space(args.email))}},
                                  {{"password", json::Value(args.password)}});
  // "platform" sorts after "password": put the members in ascending order.
  std::swap(body.members()[2], body.members()[3]);
  ZAV_CO_TRY(json::Value reply,
             co_await org_request(org_of(state), "POST", "/auth/password", std::move(body)));
  co_return co_await apply_sign_in(org_of(state), *state.secrets, *state.store, std::move(reply));
}

Task<Status> org_test_sign_in(AppState& state, OrgTestSignInArgs args) {
  json::Value body = sign_in_body({}, {{"trellum_id", json::Value(args.trellum_id)}});
  ZAV_CO_TRY(json::Value reply, co_await org_request(org_of(state), "POST", "/auth/test", std::move(body)));
  co_return co_await apply_sign_in(org_of(state), *state.secrets, *state.store, std::move(reply));
}

Task<Result<json::Value>> org_device_start(AppState& state, NoArgs) {
  OrgState& org = org_of(state);
  // Without a server address the command ends here, before any request; the same address later
  // turns the returned path into a full one.
  ZAV_CO_TRY(const std::string server, org_server_url(org));
  json::Value body = sign_in_body({}, {});
  ZAV_CO_TRY(json::Value reply, co_await org_request(org, "POST", "/auth/device", std::move(body)));
  // The page opens this address in the browser: only a path on the server itself is taken.
  json::Value* url = reply.is_object() ? reply.find("url") : nullptr;
  // In URL syntax a leading "//" names another host, so it is refused like a full address, a
  // missing member or a value that is not a string.
  if (!url || !url->is_string() || !url->as_string().starts_with("/") || url->as_string().starts_with("//"))
    co_return fail(CoreError::protocol("the server sent no sign-in address on itself"));
  *url = json::Value(server + url->as_string());
  co_return reply;
}

Task<Result<std::string>> org_device_poll(AppState& state, OrgDevicePollArgs args) {
  OrgState& org = org_of(state);
  // The code becomes one path segment, so it goes through org_segment rather than being joined as
  // typed.
  const std::string path = "/auth/device/" + org_segment(text::trim_unicode_space(args.code));
  ZAV_CO_TRY(json::Value reply, co_await org_request(org, "GET", path));
  // A reply without a readable status counts as expired, so the caller gets a final answer instead
  // of polling on.
  std::string status = "expired";
  if (reply.is_object())
    if (const json::Value* s = reply.find("status"); s && s->is_string()) status = s->as_string();
  // "done" can only have come from an object reply, which is why find needs no second is_object
  // test.
  if (status == "done")
    if (const json::Value* session = reply.find("session"))
      ZAV_CO_TRY_VOID(co_await apply_sign_in(org, *state.secrets, *state.store, *session));
  co_return status;
}

Task<Result<std::string>> org_register(AppState& state, OrgRegisterArgs args) {
  json::Value body = object_of({{"email", json::Value(text::trim_unicode_space(args.email))},
                                {"name", json::Value(text::trim_unicode_space(args.name))},
                                {"password", json::Value(args.password)}});
  // Registering opens no session here: apply_sign_in is not called, and only a name is returned.
  ZAV_CO_TRY(json::Value reply,
             co_await org_request(org_of(state), "POST", "/auth/register", std::move(body)));
  if (reply.is_object())
    if (const json::Value* n = reply.find("name"); n && n->is_string()) co_return n->as_string();
  // Falls back to the name as typed, untrimmed, when the reply holds none.
  co_return args.name;
}

Task<Status> org_sign_out(AppState& state, NoArgs) {
  co_await sign_out_org(org_of(state), *state.secrets, *state.store);
  co_return Status{};
}

Task<Status> org_refresh(AppState& state, NoArgs) {
  co_return co_await refresh_org(org_of(state), *state.store);
}

Task<Result<json::Value>> org_messages(AppState& state, OrgMessagesArgs args) {
  std::string path = "/messages";
  // Tests presence, not value: since = 0 still sends "?since=0", while an absent one asks without
  // a limit.
  if (args.since) path += "?since=" + std::to_string(*args.since);
  co_return co_await org_request(org_of(state), "GET", std::move(path));
}

Task<Result<json::Value>> org_send_message(AppState& state, OrgSendMessageArgs args) {
  json::Value body = object_of({{"body", json::Value(std::move(args.body))}});
  co_return co_await org_request(org_of(state), "POST", "/messages", std::move(body));
}

Task<Status> org_mark_read(AppState& state, OrgMarkReadArgs args) {
  std::vector<json::Value> ids;
  for (std::int64_t id : args.ids)
    ids.emplace_back(static_cast<long long>(id));
  json::Value body = object_of({{"ids", json::Value::array(std::move(ids))}});
  // The reply's content is dropped, but the macro still passes a failed request on to the caller.
  ZAV_CO_TRY(json::Value ignored,
             co_await org_request(org_of(state), "POST", "/messages/read", std::move(body)));
  (void)ignored;
  co_return Status{};
}

Task<Result<json::Value>> org_last_changes(AppState& state, OrgLastChangesArgs args) {
  // Other profiles get an empty list without a request. The test must also stay ahead of the
  // substr below, which throws if the id is shorter than the prefix.
  if (!is_org_site(args.profile_id)) co_return json::Value::array();
  const std::string site = org_segment(std::string_view(args.profile_id).substr(kOrgSitePrefix.size()));
  const std::string path = "/sites/" + site + "/last-changes?dir=" + uri_encode(args.dir, true);
  co_return co_await org_request(org_of(state), "GET", path);
}

}  // namespace zav::desktop
