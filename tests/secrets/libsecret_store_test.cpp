// The Linux credential store against a real GNOME Keyring on a private session bus: entries under
// the service "com.zavcourier.desktop", read back by secret-tool as well; no entry is none; a
// missing Secret Service is a failure, never a plain-text fallback.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/secret_store_libsecret.hpp"
#include "tests/support/keyring_session.hpp"

namespace zav {
namespace {

using Found = Result<std::optional<std::string>>;

#define ASSERT_OK(expr)                                       \
  do {                                                        \
    auto r_ = (expr);                                         \
    ASSERT_TRUE(r_) << #expr << ": " << r_.error().message(); \
  } while (0)
#define EXPECT_OK(expr)                                       \
  do {                                                        \
    auto r_ = (expr);                                         \
    EXPECT_TRUE(r_) << #expr << ": " << r_.error().message(); \
  } while (0)

bool without_service() {
  return std::getenv("ZAV_TEST_NO_SECRET_SERVICE") != nullptr;
}

class LibsecretStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (without_service()) GTEST_SKIP() << "runs only with a keyring";
    test::keyring_session();
    store = platform::make_os_secret_store();
  }
  // What secret-tool, another Secret Service client, finds under the key.
  static std::string secret_tool_lookup(const std::string& key) {
    std::string cmd = "secret-tool lookup service com.zavcourier.desktop key '" + key + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 256> buf{};
    while (std::size_t n = fread(buf.data(), 1, buf.size(), p.get()))
      out.append(buf.data(), n);
    return out;
  }
  std::unique_ptr<SecretStore> store;
};

TEST_F(LibsecretStore, SetGetOverwriteAndDelete) {
  EXPECT_EQ(store->get("profile:new"), Found(std::nullopt));
  ASSERT_OK(store->set("profile:new", "first"));
  EXPECT_EQ(store->get("profile:new"), Found("first"));
  ASSERT_OK(store->set("profile:new", "second"));
  EXPECT_EQ(store->get("profile:new"), Found("second"));
  EXPECT_EQ(secret_tool_lookup("profile:new"), "second");
  ASSERT_TRUE(store->remove("profile:new"));
  EXPECT_EQ(store->get("profile:new"), Found(std::nullopt));
  EXPECT_EQ(secret_tool_lookup("profile:new"), "");
  EXPECT_OK(store->remove("profile:new"));  // nothing there is success
}

TEST_F(LibsecretStore, KeysAreKeptApartAndTextsKeptExactly) {
  const std::string unicode = "pässwörd 🔑 \"quoted\" \\ end";
  ASSERT_OK(store->set("jump:s1", unicode));
  ASSERT_OK(store->set("proxy:s1", "proxy-pw"));
  ASSERT_OK(store->set("site-sync", ""));
  EXPECT_EQ(store->get("jump:s1"), Found(unicode));
  EXPECT_EQ(store->get("proxy:s1"), Found("proxy-pw"));
  EXPECT_EQ(store->get("site-sync"), Found(""));
  EXPECT_EQ(store->get("jump:s2"), Found(std::nullopt));
  // A fresh store object (as after a restart) finds what was stored.
  EXPECT_EQ(platform::make_os_secret_store()->get("jump:s1"), Found(unicode));
}

TEST_F(LibsecretStore, EntriesBeyondTheLimitsAreRefused) {
  auto secret = store->set("ai:c", std::string(1281, 'x'));
  ASSERT_FALSE(secret);
  EXPECT_EQ(secret.error(), CoreError::secret("the secret is longer than 2560 bytes"));
  EXPECT_OK(store->set("ai:c", std::string(1280, 'x')));
  auto key = store->set(std::string(514, 'k'), "x");
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), CoreError::secret("the key is longer than 513 bytes"));
  EXPECT_EQ(store->get(std::string_view("ai:c\0x", 6)).error().kind, CoreError::Kind::Secret);
}

// Run in a child process of its own (libsecret keeps its connection for the life of a process).
TEST(LibsecretNoService, IsAFailureAndNotNone) {
  if (!without_service()) GTEST_SKIP() << "runs in the child started by the test below";
  auto store = platform::make_os_secret_store();
  auto r = store->get("profile:x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Secret);
  EXPECT_FALSE(r.error().detail.empty());
  EXPECT_FALSE(store->set("profile:x", "pw"));
}

TEST(LibsecretNoServiceParent, TheChildFindsNoServiceAndFails) {
  if (without_service()) GTEST_SKIP();
  // Everything the child needs is made before fork: this process has threads (GLib's), so the
  // child may only exec.
  std::vector<std::string> env_texts = {"ZAV_TEST_NO_SECRET_SERVICE=1",
                                        "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/zav-bus"};
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    if (!v.starts_with("DBUS_SESSION_BUS_ADDRESS=") && !v.starts_with("ZAV_TEST_NO_SECRET_SERVICE="))
      env_texts.emplace_back(v);
  }
  std::vector<char*> envp;
  for (auto& t : env_texts)
    envp.push_back(t.data());
  envp.push_back(nullptr);
  std::string exe = "/proc/self/exe", filter = "--gtest_filter=LibsecretNoService.*",
              brief = "--gtest_brief=1";
  std::vector<char*> argv = {exe.data(), filter.data(), brief.data(), nullptr};
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execve(exe.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's test failed (see its output above)";
}

}  // namespace
}  // namespace zav
