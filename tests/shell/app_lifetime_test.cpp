// What the application holds never keeps the application itself alive: once the last handle
// outside has gone, its parts go too (here the event sink), so the store and every other state
// are closed at the end instead of being kept by a cycle.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "desktop/logging/log_store.hpp"
#include "desktop/org/org_state.hpp"
#include "desktop/prompter/auth_prompts.hpp"
#include "tests/shell/recording_events.hpp"
#include "tests/support/task_runner.hpp"
#include "tests/support/test_env.hpp"

namespace zav::desktop {
namespace {

TEST(AppLifetime, WhatTheApplicationHoldsLetsItGo) {
  test::TaskRunner runner;
  test::TempDir dir;
  struct Case {
    const char* name;
    std::function<void(const App&)> hold;
  };
  const Case cases[] = {
      {"login prompter", [](const App& app) { app.manage(std::make_shared<AuthPrompts>(app)); }},
      {"organisation state",
       [](const App& app) {
         std::shared_ptr<OrgState> org = OrgState::create(app.executor()).value();
         org->set_app(app);
         app.manage(org);
       }},
      {"log store",
       [&dir](const App& app) {
         auto logs = std::make_shared<LogStore>();
         logs->attach(app, dir.path() / "zav-courier.log");
         app.manage(logs);
       }},
  };
  for (const Case& c : cases) {
    auto events = std::make_shared<test::RecordingEvents>();
    const std::weak_ptr<test::RecordingEvents> seen = events;
    {
      AppParts parts;
      parts.executor = runner.runtime().executor();
      parts.events = std::move(events);
      const App app(std::move(parts));
      c.hold(app);
      EXPECT_FALSE(seen.expired()) << c.name;
    }
    EXPECT_TRUE(seen.expired()) << c.name << " keeps the application alive";
  }
}

}  // namespace
}  // namespace zav::desktop
