// The page's permissions for shell commands and the content policy of the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "desktop/app/app.hpp"
#include "desktop/app_config.hpp"
#include "desktop/background.hpp"
#include "platform/webview/permissions.hpp"

namespace zav {
namespace {

// Pins the shell's allow lists and the application handle's small rules by calling them directly,
// with no window open. The permission tests read the whole grant table and then single refusals,
// so a new grant has to be entered in the expected counts too. The event and state tests build a
// handle from empty parts, which is enough for name checks and managed values. The last test works
// on real files in a temporary folder of its own.
TEST(ShellPermissions, TheTableIsSortedAndGrantsBothWindowsAlike) {
  const auto table = webview::allowed_shell_commands();
  // Equal neighbours still count as sorted, so a key listed twice passes here and shows up as a
  // count one too high below.
  EXPECT_TRUE(std::ranges::is_sorted(table, {}, &webview::CommandGrant::key));
  std::map<std::string_view, int> per_module;
  for (const auto& grant : table) {
    // The module is the part before the bar: "plugin:dialog|open" counts under "plugin:dialog".
    const auto bar = grant.key.find('|');
    ++per_module[grant.key.substr(0, bar)];
    EXPECT_TRUE(webview::shell_command_allowed(grant.key, "main", true)) << grant.key;
    EXPECT_TRUE(webview::shell_command_allowed(grant.key, "editor", true)) << grant.key;
  }
  EXPECT_EQ(per_module, (std::map<std::string_view, int>{{"plugin:app", 8},
                                                         {"plugin:dialog", 2},
                                                         {"plugin:event", 4},
                                                         {"plugin:image", 5},
                                                         {"plugin:menu", 22},
                                                         {"plugin:path", 8},
                                                         {"plugin:resources", 1},
                                                         {"plugin:tray", 12},
                                                         {"plugin:webview", 4},
                                                         {"plugin:window", 31}}));
}

// The first two rows are allowed, and later rows change one thing about such a call: the origin,
// the window, the command, or just the spelling. A trailing space or a capital P is refused, so
// keys must match exactly.
TEST(ShellPermissions, RefusedCommandsWindowsAndOrigins) {
  struct Case {
    std::string_view key, window;
    bool own_origin, allowed;
  } const cases[] = {
      {"plugin:dialog|open", "main", true, true},      {"plugin:window|destroy", "editor", true, true},
      {"plugin:dialog|open", "main", false, false},    {"plugin:dialog|open", "automation-1", true, false},
      {"plugin:window|set_size", "main", true, false}, {"plugin:dialog|message", "editor", true, false},
      {"plugin:opener|open_url", "main", true, false}, {"plugin:notification|notify", "main", true, false},
      {"plugin:updater|check", "main", true, false},   {"plugin:window|destroy ", "main", true, false},
      {"Plugin:window|destroy", "main", true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(webview::shell_command_allowed(c.key, c.window, c.own_origin), c.allowed)
        << c.key << " " << c.window;
}

// The hash brings its own single quotes and lands after 'self' in script-src. It must stay out of
// style-src, because browsers ignore 'unsafe-inline' in a directive that also lists a hash.
TEST(ContentPolicy, InlineScriptHashesGoToScriptSourcesOnly) {
  const std::string hashes[] = {"'sha256-abc='"};
  EXPECT_EQ(desktop::content_policy(hashes),
            "default-src 'self'; script-src 'self' 'sha256-abc='; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: zavmedia: http://zavmedia.localhost http://127.0.0.1:*; "
            "media-src 'self' zavmedia: http://zavmedia.localhost http://127.0.0.1:*; "
            "connect-src 'self' ipc: http://ipc.localhost");
}

TEST(AppEvents, NamesOutsideTheShellsAlphabetAreRefused) {
  const desktop::App app(desktop::AppParts{});
  for (std::string_view ok : {"log", "auth-prompt", "a/b:c_d", "X9"})
    EXPECT_TRUE(app.emit(ok, "null")) << ok;
  // The empty name, a space, a line break, a non-ASCII letter and a dot are each refused, while
  // slash, colon, hyphen and underscore pass above.
  for (std::string_view bad : {"", "a b", "log\n", "é", "a.b"})
    EXPECT_FALSE(app.emit(bad, "null")) << bad;
}

TEST(ManagedStates, OneValuePerTypeTheFirstStays) {
  const desktop::App app(desktop::AppParts{});
  EXPECT_EQ(app.try_state<int>(), nullptr);
  EXPECT_TRUE(app.manage(std::make_shared<int>(1)));
  // A second value of the same type is turned down with false, and the lookup below still finds 1.
  EXPECT_FALSE(app.manage(std::make_shared<int>(2)));
  EXPECT_EQ(*app.try_state<int>(), 1);
  // A handle built without parts answers null as well.
  EXPECT_EQ(desktop::App().try_state<int>(), nullptr);
}

}  // namespace
}  // namespace zav

namespace zav {
namespace {

TEST(UpdateLeftovers, BothFilesBesideTheProgramGoAndMissingOnesAreNoError) {
  // The process id keeps test runs that overlap out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("zav-leftovers-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto program = dir / "zav-courier";
  for (const char* name : {"zav-courier", "zav-courier.exe.old", "zav-courier.exe.new"})
    std::ofstream(dir / name) << "x";
  desktop::remove_update_leftovers(program);
  EXPECT_TRUE(std::filesystem::exists(program));
  EXPECT_FALSE(std::filesystem::exists(dir / "zav-courier.exe.old"));
  EXPECT_FALSE(std::filesystem::exists(dir / "zav-courier.exe.new"));
  desktop::remove_update_leftovers(program);  // nothing left: nothing reported
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zav
