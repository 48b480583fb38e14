// The department-sites refresh against our fake organisation server: department sites and the
// user's computers appear, change and disappear as the server lists them; a site the server
// describes badly is skipped, a failed or malformed listing keeps what is saved; and the
// organisation's assistants become usable by the chat command.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/db/connection.hpp"
#include "core/store/store.hpp"
#include "desktop/org/org_refresh.hpp"
#include "tests/org/org_env.hpp"
#include "tests/support/fake_ai_provider.hpp"
#include "tests/support/log_capture.hpp"

namespace zav::test {
namespace {

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

class OrgRefresh : public OrgFixture {
 protected:
  Status refresh() {
    return block_on(runtime_.executor(), desktop::refresh_org(run().org(), *run().state->store));
  }
  std::optional<Profile> saved(std::string_view id) {
    auto p = run().state->store->get_profile(std::string(id));
    if (!p) return std::nullopt;
    return *p;
  }
  std::vector<std::string> managed_ids() {
    std::vector<std::string> out;
    const std::vector<Profile> all = run().state->store->list_profiles().value();
    for (const Profile& p : all)
      if (p.managed) out.push_back(p.id);
    std::sort(out.begin(), out.end());
    return out;
  }
  // The next GET /remote answers `body`.
  void computers(const std::string& body) {
    fake_org().script(R"({"path":"/api/v1/remote","body":)" + body + "}");
  }
};

TEST_F(OrgRefresh, DepartmentSitesBecomeManagedSitesByTheServersFields) {
  fake_org().state(R"({"sites":[
    {"id":"d1","name":"Team","level":"upload","protocol":"ftps_implicit","host":"files.example",
     "username":"ann","remote_path":"/team","region":"eu-1","keep_deleted_days":7,"versions_path":"/v"},
    {"id":"d2","name":"","protocol":"device","host":"h","port":65558,"level":"admin"},
    {"id":"d3","protocol":"webdav","host":"h","port":"8080"},
    {"id":"d4","protocol":"webdavs","host":"h","port":8443,"level":"full"}]})");
  sign_in();
  const Profile d1 = *saved("org:d1");
  EXPECT_EQ(d1.name, "Team");
  EXPECT_EQ(d1.folder, "Design");
  EXPECT_EQ(d1.protocol, Protocol::FtpsImplicit);
  EXPECT_EQ(d1.port, 990);
  EXPECT_EQ(d1.host, "files.example");
  EXPECT_EQ(d1.username, "ann");
  EXPECT_EQ(d1.remote_path, "/team");
  EXPECT_EQ(d1.region, "eu-1");
  EXPECT_EQ(d1.keep_deleted_days, 7u);
  EXPECT_EQ(d1.versions_path, "/v");
  EXPECT_EQ(d1.notes, "Department site, access: upload");
  EXPECT_TRUE(d1.managed);
  const Profile d2 = *saved("org:d2");
  EXPECT_EQ(d2.name, "Site");
  EXPECT_EQ(d2.protocol, Protocol::Sftp);
  EXPECT_EQ(d2.port, 22);  // 65558 & 0xFFFF
  EXPECT_EQ(d2.notes, "Department site, access: read");
  EXPECT_EQ(saved("org:d3")->port, 80);  // a port given as text: the protocol's default
  EXPECT_EQ(saved("org:d4")->port, 8443);
  EXPECT_EQ(run().org().level("org:d4"), desktop::AccessLevel::Full);
  EXPECT_EQ(run().org().level("org:d2"), desktop::AccessLevel::Read);
  EXPECT_EQ(run().org().session().sites.size(), 4u);
}

TEST_F(OrgRefresh, SitesAppearChangeAndDisappearWithTheServersList) {
  fake_org().state(R"({"sites":[{"id":"d1","name":"Team","host":"h","level":"read"},
                                {"id":"d2","name":"Old","host":"h"}]})");
  sign_in();
  Profile mine;
  mine.id = "org:not-managed";
  mine.name = "Mine";
  mine.protocol = Protocol::Sftp;
  mine.host = "h";
  mine.port = 22;
  mine.username = "me";
  mine.auth = AuthMode::password();
  Status kept = run().state->store->save_profile(mine, 1);
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(managed_ids(), (std::vector<std::string>{"org:d1", "org:d2"}));

  // Renamed, raised, one gone, one new, and the department renamed.
  fake_org().state(R"({"sites":[{"id":"d1","name":"Team B","host":"h2","level":"full"},
                                {"id":"d3","name":"New","host":"h"}],
                       "me":{"user":{"name":"Ann"},"department":{"name":"Print"},"device":{"id":"dev-1"}}})");
  const std::size_t events_before = run().sink->events().size();
  ASSERT_TRUE(run().call("org_refresh").ok);
  EXPECT_EQ(managed_ids(), (std::vector<std::string>{"org:d1", "org:d3"}));
  EXPECT_EQ(saved("org:d1")->name, "Team B");
  EXPECT_EQ(saved("org:d1")->host, "h2");
  EXPECT_EQ(saved("org:d1")->folder, "Print");
  EXPECT_EQ(run().org().level("org:d1"), desktop::AccessLevel::Full);
  EXPECT_FALSE(run().org().level("org:d2"));
  EXPECT_TRUE(saved("org:not-managed"));  // never deleted, whatever its id
  const auto events = run().sink->events();
  ASSERT_GT(events.size(), events_before);
  EXPECT_EQ(events.back(), R"(org {"type":"sites"})");

  // A /me without a department files the sites under "Department".
  fake_org().state(R"({"me":{"user":{"name":"Ann"}}})");
  ASSERT_TRUE(refresh());
  EXPECT_EQ(saved("org:d3")->folder, "Department");
}

TEST_F(OrgRefresh, ASiteThatDoesNotValidateIsSkippedWithAWarning) {
  fake_org().state(R"({"sites":[{"id":"d1","name":"Team","host":"h"},
                                {"id":"d2","name":"No host"},
                                {"id":"d3","name":"After","host":"h"}]})");
  LogCapture logs;
  sign_in();
  EXPECT_EQ(managed_ids(), (std::vector<std::string>{"org:d1", "org:d3"}));
  EXPECT_FALSE(run().org().level("org:d2"));
  bool warned = false;
  for (const std::string& m : logs.messages(log::Level::Warn))
    warned |= m.starts_with("organisation: skipped the department site No host: ");
  EXPECT_TRUE(warned);
}

TEST_F(OrgRefresh, FailedOrMalformedListingsKeepTheSavedSites) {
  fake_org().state(R"({"sites":[{"id":"d1","name":"Team","host":"h","level":"upload"}]})");
  computers(R"([{"id":"pc1","name":"Laptop","online":true,"machine":"m1"}])");
  sign_in();
  ASSERT_EQ(managed_ids(), (std::vector<std::string>{"device:pc1", "org:d1"}));
  const auto levels = run().org().session().levels;

  // /sites answering with an error, or with something that is no list: nothing deleted, the
  // levels as they were.
  for (const char* answer : {R"({"path":"/api/v1/sites","status":500,"body":{"message":"down"}})",
                             R"({"path":"/api/v1/sites","body":{"sites":[]}})"}) {
    fake_org().script(answer);
    EXPECT_FALSE(refresh()) << answer;
    EXPECT_EQ(managed_ids(), (std::vector<std::string>{"device:pc1", "org:d1"})) << answer;
    EXPECT_EQ(run().org().session().levels, levels) << answer;
  }
  EXPECT_FALSE(run().state->store->list_tombstones().value().size());

  // /remote failing or answering no list keeps the computers as they are; the refresh succeeds.
  for (const char* answer : {R"({"path":"/api/v1/remote","status":503,"body":{"message":"busy"}})",
                             R"({"path":"/api/v1/remote","body":{"computers":[]}})"}) {
    fake_org().script(answer);
    EXPECT_TRUE(refresh()) << answer;
    EXPECT_EQ(managed_ids(), (std::vector<std::string>{"device:pc1", "org:d1"})) << answer;
  }
  EXPECT_FALSE(run().state->store->list_tombstones().value().size());
}

TEST_F(OrgRefresh, TheUsersOtherComputersBecomeDeviceSites) {
  computers(R"([{"id":"pc1","name":"Laptop","online":true,"machine":"m1"},
                {"id":"pc2","online":"yes"},
                {"id":"dev-1","name":"This one","online":true},
                {"name":"no id"}, 42])");
  sign_in();
  EXPECT_EQ(managed_ids(), (std::vector<std::string>{"device:pc1", "device:pc2"}));
  const Profile pc1 = *saved("device:pc1");
  EXPECT_EQ(pc1.name, "Laptop");
  EXPECT_EQ(pc1.folder, "My computers");
  EXPECT_EQ(pc1.protocol, Protocol::Device);
  EXPECT_EQ(pc1.port, 443);
  EXPECT_EQ(pc1.username, "m1");
  EXPECT_EQ(pc1.notes, "Your computer: online");
  EXPECT_TRUE(pc1.managed);
  const Profile pc2 = *saved("device:pc2");
  EXPECT_EQ(pc2.name, "My computer");
  EXPECT_EQ(pc2.notes, "Your computer: offline");  // "online" as text is not true

  // A computer no longer listed goes; an answer of no computers at all removes them all.
  computers(R"([{"id":"pc2","name":"Desk","online":true}])");
  ASSERT_TRUE(refresh());
  EXPECT_EQ(managed_ids(), (std::vector<std::string>{"device:pc2"}));
  EXPECT_EQ(saved("device:pc2")->notes, "Your computer: online");
  ASSERT_TRUE(refresh());  // the fake's own answer: []
  EXPECT_TRUE(managed_ids().empty());
}

TEST_F(OrgRefresh, AFailedSaveLeavesTheOrganisationStateAsItWas) {
  fake_org().state(R"({"sites":[{"id":"d1","name":"Team","host":"h","level":"full"}],
                       "ai":[{"id":"a1","provider":"anthropic"}]})");
  sign_in();
  const desktop::OrgSession before = run().org().session();
  // The database itself refuses to change the site (a trigger, through a connection of its own).
  auto db = db::Connection::open(dir_.path() / kDatabaseFileName).value();
  ASSERT_TRUE(
      db.exec("CREATE TRIGGER refuse BEFORE UPDATE ON profiles WHEN NEW.id = 'org:d1' "
              "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"));
  fake_org().state(R"({"sites":[{"id":"d1","name":"Team","host":"h","level":"read"}],"ai":[]})");
  Status refreshed = refresh();
  ASSERT_FALSE(refreshed);
  EXPECT_TRUE(contains(refreshed.error().message(), "refused by the test")) << refreshed.error().message();
  const desktop::OrgSession after = run().org().session();
  EXPECT_EQ(after.levels, before.levels);
  EXPECT_EQ(after.ai, before.ai);
  EXPECT_EQ(after.me, before.me);
}

TEST_F(OrgRefresh, TheOrganisationsAssistantsAnswerThroughTheChatCommand) {
  fake_org().state(R"({"ai":[{"id":"a1","provider":"openai_compatible","name":"Helper","model":"m1"},
                             {"id":"a2","provider":"anthropic"}]})");
  const std::string chat = R"({"connectionId":"org-ai:a1","system":"be brief","tools":[],)"
                           R"("messages":[{"role":"user","blocks":[{"type":"text","text":"hi"}]}]})";
  EXPECT_TRUE(contains(run().call("ai_chat", chat).json, "that AI assistant is no longer offered"));
  sign_in();
  auto status = run().call("org_status");
  EXPECT_TRUE(contains(status.json, R"("ai":[{"id":"a1","provider":"openai_compatible","name":"Helper")"))
      << status.json;

  // The assistant's address is on the organisation server; here that server is our fake provider.
  // The session's tasks are stopped first (once the live link is open), so that none of them
  // reaches that provider.
  ASSERT_TRUE(eventually([] { return fake_org().control("GET", "live").find("open")->as_uint() == 1; }));
  run().org().replace_tasks(std::nullopt);
  const FakeAiProvider& ai = fake_ai_provider();
  const std::string scenario = fresh_scenario("org-ai");
  ai.script(
      scenario,
      R"([{"json":{"model":"m1","choices":[{"finish_reason":"stop","message":{"content":"hello"}}]}}])");
  run().org().change_session([&](desktop::OrgSession& s) { s.server_url = ai.base(scenario) + "/"; });
  auto r = run().call("ai_chat", chat);
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_TRUE(contains(r.json, R"("text":"hello")")) << r.json;
  const auto sent = ai.requests(scenario);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/api/v1/ai/a1/chat/completions");
  EXPECT_EQ(sent[0].headers.at("authorization"), "Bearer " + std::string(kOrgToken));
  EXPECT_TRUE(contains(sent[0].body, R"("model":"m1")")) << sent[0].body;

  // Signed out, the list is kept but no assistant is offered.
  run().org().change_session([&](desktop::OrgSession& s) { s.token.reset(); });
  EXPECT_TRUE(contains(run().call("ai_chat", chat).json, "that AI assistant is no longer offered"));
}

}  // namespace
}  // namespace zav::test
