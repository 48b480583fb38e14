// remote_set_attrs and local_set_attrs through the command table: the scope table on a real sshd
// (what is changed and counted, links never touched), the details text, the argument checks and
// the local side's path rule.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/json/escape.hpp"
#include "desktop/commands/permissions.hpp"
#include "tests/commands/site_peers.hpp"
#include "tests/support/log_capture.hpp"

namespace zav::test {
namespace {

namespace fs = std::filesystem;

class PermissionCommands : public CommandFixture {
 protected:
  std::string at(const std::string& name) const { return tree_.str() + "/" + name; }
  // d/{a, b, link -> a, sub/{c}}, every mode 0700 for folders and 0666 for files.
  void make_tree() {
    fs::create_directories(at("d/sub"));
    for (const char* f : {"d/a", "d/b", "d/sub/c"}) {
      std::ofstream(at(f)) << "x";
      ::chmod(at(f).c_str(), 0666);
    }
    fs::create_symlink(at("d/a"), at("d/link"));
    ::chmod(at("d").c_str(), 0700);
    ::chmod(at("d/sub").c_str(), 0700);
  }
  static unsigned mode_of(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
  }
  webview::Reply set(const std::string& session, const std::string& targets, const std::string& rest) {
    return call("remote_set_attrs",
                R"({"sessionId":")" + session + R"(","targets":)" + targets + "," + rest + "}");
  }
  TempDir tree_;
};

// The scope table on every kind of site that can change permissions.
class PermissionScopes : public SiteCommandTest {
 protected:
  // d/{a, b, link -> a, sub/{c}}, folders 0700 and files 0666.
  void make_tree() {
    fs::remove_all(disk("d"));
    fs::create_directories(disk("d/sub"));
    for (const char* f : {"d/a", "d/b", "d/sub/c"}) {
      write_text(disk(f), "x");
      ::chmod(disk(f).c_str(), 0666);
    }
    fs::create_symlink(disk("d/a"), disk("d/link"));
    ::chmod(disk("d").c_str(), 0700);
    ::chmod(disk("d/sub").c_str(), 0700);
  }
  unsigned mode_of(const std::string& rel) const {
    struct stat st {};
    ::lstat(disk(rel).c_str(), &st);
    return st.st_mode & 07777;
  }
};
INSTANTIATE_TEST_SUITE_P(Sites, PermissionScopes, ::testing::Values(SiteKind::Sftp, SiteKind::Ftp),
                         site_kind_test_name);

TEST_P(PermissionScopes, ChooseWhatIsChangedAndCounted) {
  const std::string id = session();
  struct Case {
    const char* scope;
    const char* answer;
    unsigned d, a, c, sub;
  } cases[] = {
      {"selected", "1", 0755, 0666, 0666, 0700},
      {"all", "5", 0755, 0640, 0640, 0755},
      {"files_only", "4", 0755, 0640, 0640, 0700},
      {"folders_only", "2", 0755, 0666, 0666, 0755},
  };
  for (const auto& c : cases) {
    make_tree();
    LogCapture logs;
    auto r = run("remote_set_attrs", id,
                 R"("targets":[)" + json::quoted(at("d")) + R"(],"fileMode":416,"dirMode":493,"apply":")" +
                     c.scope + "\"");
    EXPECT_EQ(r, (webview::Reply{true, c.answer})) << c.scope << " " << r.json;
    EXPECT_EQ(mode_of("d"), c.d) << c.scope;
    EXPECT_EQ(mode_of("d/a"), c.a) << c.scope;
    EXPECT_EQ(mode_of("d/sub/c"), c.c) << c.scope;
    EXPECT_EQ(mode_of("d/sub"), c.sub) << c.scope;
    EXPECT_EQ(fs::read_symlink(disk("d/link")), disk("d/a"));
    std::vector<std::string> lines;
    for (const auto& e : logs.events())
      if (e.target == "zav_courier_lib::commands") lines.push_back(e.message);
    ASSERT_EQ(lines.size(), 1u) << c.scope;
    EXPECT_TRUE(
        lines[0].starts_with(std::string("remote: changed attributes of ") + c.answer + " item(s) on "))
        << lines[0];
  }
  // A selected file is handled whatever the scope; an enumeration in its object form is read too.
  EXPECT_EQ(
      run("remote_set_attrs", id,
          R"("targets":[)" + json::quoted(at("d/a")) + R"(],"fileMode":420,"apply":{"folders_only":null})"),
      (webview::Reply{true, "1"}));
  EXPECT_EQ(mode_of("d/a"), 0644u);
}

TEST_F(PermissionCommands, OwnersFailuresAndArguments) {
  sftp_site("o");
  const std::string id = open_session("o");
  make_tree();
  // Only a group: chown keeps the owner (the tests run as root, so the change goes through).
  EXPECT_EQ(set(id, "[" + json::quoted(at("d/b")) + "]", R"("gid":100,"apply":"selected")"),
            (webview::Reply{true, "1"}));
  struct stat st {};
  ::lstat(at("d/b").c_str(), &st);
  EXPECT_EQ(st.st_gid, 100u);
  EXPECT_EQ(st.st_uid, 0u);
  // No values: nothing is changed, every handled item still counts.
  EXPECT_EQ(set(id, "[" + json::quoted(at("d")) + "]", R"("apply":"all")"), (webview::Reply{true, "5"}));

  // The second target is missing: the first stays changed, the answer is the error.
  LogCapture logs;
  auto r = set(id, "[" + json::quoted(at("d/a")) + "," + json::quoted(at("gone")) + "]",
               R"("fileMode":384,"apply":"selected")");
  EXPECT_EQ(r.json,
            R"({"code":"PATH_NOT_FOUND","message":"not found: )" + at("gone") + R"(","retryable":false})");
  EXPECT_EQ(mode_of(at("d/a")), 0600u);
  EXPECT_TRUE(logs.messages(log::Level::Info).empty());

  for (const char* bad : {R"("apply":"some")", R"("apply":1)", R"("fileMode":-1,"apply":"all")",
                          R"("uid":4294967296,"apply":"all")"}) {
    auto refused = set(id, "[]", bad);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.json.find("invalid args `"), std::string::npos) << refused.json;
  }
  EXPECT_FALSE(set(id, "[]", "\"fileMode\":1").ok);  // apply is required
  EXPECT_NE(set("nobody", "[]", R"("apply":"all")").json.find("CONNECTION"), std::string::npos);
}

TEST_F(PermissionCommands, LocalTargetsMustBeAbsolute) {
  make_tree();
  EXPECT_EQ(
      call("local_set_attrs", R"({"targets":["d"],"apply":"selected"})").json,
      R"({"code":"PATH_INVALID","message":"invalid path: d is not an absolute path","retryable":false})");
  EXPECT_EQ(call("local_set_attrs",
                 R"({"targets":[)" + json::quoted(at("d")) + R"(],"fileMode":384,"apply":"all"})"),
            (webview::Reply{true, "5"}));
  EXPECT_EQ(mode_of(at("d/sub/c")), 0600u);
  EXPECT_NE(
      call("local_set_attrs", R"({"targets":[)" + json::quoted(at("d")) + R"(],"uid":0,"apply":"selected"})")
          .json.find("this connection cannot change owners"),
      std::string::npos);
}

TEST(PermissionDetails, TextOfTheChange) {
  using desktop::attribute_details;
  EXPECT_EQ(attribute_details({420, std::nullopt, std::nullopt, 100}), "files rw-r--r-- (644), group 100");
  EXPECT_EQ(attribute_details({std::nullopt, 493, 0, std::nullopt}), "folders rwxr-xr-x (755), owner 0");
  EXPECT_EQ(attribute_details({04755, std::nullopt, std::nullopt, std::nullopt}), "files rwxr-xr-x (4755)");
  EXPECT_EQ(attribute_details({}), "");
}

}  // namespace
}  // namespace zav::test
