// Names that are not valid UTF-8 (a Latin-1 "café.txt"), listed through the command table on SFTP,
// FTP, WebDAV and the local disk: every answer is valid UTF-8, the folder lists with the other names
// intact and the odd one shown lossily and marked, and an operation on the shown name never reaches
// another file (here a real file whose name is exactly the lossy text).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/json/escape.hpp"
#include "core/text/utf8.hpp"
#include "tests/commands/site_peers.hpp"

namespace zav::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLatin1 = "caf\xe9.txt";
constexpr std::string_view kShown = "caf\xef\xbf\xbd.txt";  // U+FFFD in place of the 0xE9 byte

std::string lossy_entry(std::string_view name) {
  return R"("name":)" + json::quoted(name);
}

using OddNameCommands = SiteCommandTest;
ZAV_SITE_KINDS(OddNameCommands);

TEST_P(OddNameCommands, ListsEveryNameAndActsOnNoOtherFile) {
  const std::string id = session();
  peer_.write("d/ok.txt", "ok");
  peer_.write(std::string("d/") + std::string(kLatin1), "latin");
  peer_.write(std::string("d/") + std::string(kShown), "genuine");

  auto listed = run("remote_list", id, R"("path":)" + json::quoted(at("d")));
  ASSERT_TRUE(listed.ok) << listed.json;
  EXPECT_TRUE(text::is_valid_utf8(listed.json));
  EXPECT_NE(listed.json.find(lossy_entry("ok.txt")), std::string::npos) << listed.json;
  EXPECT_NE(listed.json.find(R"("lossy":false)"), std::string::npos) << listed.json;
  EXPECT_NE(listed.json.find(lossy_entry(kShown)), std::string::npos) << listed.json;
  EXPECT_NE(listed.json.find(R"("lossy":true)"), std::string::npos) << listed.json;

  // The shown text names no file that can be told apart: refused, and both files stay.
  const std::string shown_path = at("d/" + std::string(kShown));
  auto deleted = run("remote_delete", id, R"("targets":[)" + json::quoted(shown_path) + "]");
  EXPECT_FALSE(deleted.ok);
  EXPECT_TRUE(text::is_valid_utf8(deleted.json));
  EXPECT_NE(deleted.json.find("PATH_INVALID"), std::string::npos) << deleted.json;
  auto renamed = run("remote_rename", id,
                     R"("from":)" + json::quoted(shown_path) + R"(,"to":)" + json::quoted(at("d/moved.txt")));
  EXPECT_FALSE(renamed.ok);
  EXPECT_TRUE(fs::exists(disk("d/" + std::string(kLatin1))));
  EXPECT_TRUE(fs::exists(disk("d/" + std::string(kShown))));
  EXPECT_FALSE(fs::exists(disk("d/moved.txt")));
  EXPECT_EQ(read_text(disk("d/ok.txt")), "ok");
}

class OddLocalNames : public CommandFixture {};

TEST_F(OddLocalNames, ListsEveryNameAndActsOnNoOtherFile) {
  TempDir dir;
  write_text((dir.path() / "ok.txt").string(), "ok");
  write_text((dir.path() / std::string(kLatin1)).string(), "latin");
  write_text((dir.path() / std::string(kShown)).string(), "genuine");

  auto listed = call("local_list", R"({"path":)" + json::quoted(dir.str()) + "}");
  ASSERT_TRUE(listed.ok) << listed.json;
  EXPECT_TRUE(text::is_valid_utf8(listed.json));
  EXPECT_NE(listed.json.find(lossy_entry("ok.txt")), std::string::npos) << listed.json;
  EXPECT_NE(listed.json.find(lossy_entry(kShown)), std::string::npos) << listed.json;
  EXPECT_NE(listed.json.find(R"("lossy":true)"), std::string::npos) << listed.json;

  const std::string shown_path = dir.str() + "/" + std::string(kShown);
  auto deleted = call("local_delete", R"({"permanent":true,"targets":[)" + json::quoted(shown_path) + "]}");
  EXPECT_FALSE(deleted.ok);
  EXPECT_NE(deleted.json.find("PATH_INVALID"), std::string::npos) << deleted.json;
  EXPECT_TRUE(fs::exists(dir.path() / std::string(kLatin1)));
  EXPECT_TRUE(fs::exists(dir.path() / std::string(kShown)));
}

}  // namespace
}  // namespace zav::test
