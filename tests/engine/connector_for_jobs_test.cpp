// The connector as the engine sees it: a connection asked for without prompts gets no prompter,
// so no login question can reach the user during the clean-up after a cancel.
#include "core/engine/connector_for_jobs.hpp"

#include "core/async/block_on.hpp"
#include "core/async/runtime.hpp"
#include "core/net/ssh/prompter.hpp"
#include "tests/support/memory_fs.hpp"
#include "tests/support/site_builder.hpp"

#include <gtest/gtest.h>

namespace zav::test {
namespace {

// Knows the single id "s"; another id fails with the detail "profile " plus that id, which the
// last check of the test reads back.
class OneSite final : public SiteSource {
 public:
  Task<Result<Profile>> get_profile(std::string id) override {
    if (id != "s") co_return fail(CoreError::not_found("profile " + id));
    Profile p = test::new_site("s").name("S").host("s.example").auth(AuthMode::ask());
    co_return p;
  }
  Task<Result<Settings>> load_settings() override { co_return Settings{}; }
};

// Gives the same password whatever key is asked for, so no lookup comes back empty.
class Password final : public SecretLookup {
 public:
  Task<Result<std::optional<std::string>>> get(std::string) override {
    co_return std::optional<std::string>("pw");
  }
};

// Only its presence matters: the test's factory looks at whether the pointer is set and never
// calls it.
class NoAnswers final : public Prompter {
 public:
  Task<std::optional<std::vector<std::string>>> ask(std::string, std::string, std::string,
                                                    std::vector<PromptItem>) override {
    co_return std::nullopt;
  }
};

TEST(ConnectorForJobs, OnlyPromptingConnectionsGetThePrompter) {
  std::vector<bool> had_prompter;
  ConnectorParts parts;
  parts.sites = std::make_shared<OneSite>();
  parts.secrets = std::make_shared<Password>();
  parts.prompter = std::make_shared<NoAnswers>();
  // Stands in for the real SFTP connect and notes whether a prompter arrived. It writes to a local
  // vector by reference without a lock, which holds because block_on finishes one connect before
  // the next begins.
  parts.factories.sftp = [&](SftpConnectArgs args) -> Task<Result<RemoteFsPtr>> {
    had_prompter.push_back(args.prompter != nullptr);
    co_return RemoteFsPtr(MemoryFs::make());
  };
  auto connector = site_connector_for_jobs(parts);
  Runtime rt(1, 1);
  using P = SiteConnector::Prompting;
  // The second Allowed shows that a Never connect leaves nothing behind: the prompter is withheld
  // for that call alone, not dropped from the connector.
  for (P p : {P::Allowed, P::Never, P::Allowed}) {
    auto fs = block_on(rt.executor(), connector->connect("s", p));
    ASSERT_TRUE(fs.has_value()) << fs.error().message();
  }
  EXPECT_EQ(had_prompter, (std::vector<bool>{true, false, true}));
  auto missing = block_on(rt.executor(), connector->connect("gone", P::Never));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().detail, "profile gone");
}

}  // namespace
}  // namespace zav::test
