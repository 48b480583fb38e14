// The editor's text commands through the command table, on the local disk and a real sshd: the
// change check, the text checks and the paths each side accepts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/json/escape.hpp"
#include "tests/commands/command_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace zav::test {
namespace {

// The sshd runs on this machine, so a path from `at` names the same file for a remote command and
// for the direct disk checks. Each test has its own tree.
class TextFileCommands : public CommandFixture {
 protected:
  std::string at(const std::string& name) const { return tree_.str() + "/" + name; }
  TempDir tree_;
};

TEST_F(TextFileCommands, LocalReadWriteWithTheChangeCheck) {
  std::ofstream(at("t.txt")) << "hello world!";
  auto read = call("local_read_text", R"({"path":)" + json::quoted(at("t.txt")) + "}");
  ASSERT_TRUE(read.ok) << read.json;
  EXPECT_NE(read.json.find(R"("content":"hello world!","size":12,)"), std::string::npos) << read.json;
  auto write = [&](const std::string& expected) {
    return call("local_write_text",
                R"({"path":)" + json::quoted(at("t.txt")) + R"(,"content":"new",)" + expected + "}");
  };
  // The file has 12 bytes and the caller claims 10, so the size alone is enough to refuse the
  // write, even with no modification time to compare.
  auto stale = write(R"("expectedModified":null,"expectedSize":10)");
  EXPECT_NE(stale.json.find("t.txt was changed on the server after you opened it."), std::string::npos)
      << stale.json;
  // Starts after the refused write, so the exact comparison below shows that the successful save
  // logs one Info line and no more.
  LogCapture logs;
  // With both expectations null there is nothing to compare and the write goes through. The reply
  // carries the new size, 3, but leaves `content` empty instead of sending the text back.
  auto saved = write(R"("expectedModified":null,"expectedSize":null)");
  EXPECT_NE(saved.json.find(R"("content":"","size":3,)"), std::string::npos) << saved.json;
  EXPECT_EQ(logs.messages(log::Level::Info),
            std::vector<std::string>{"editor: saved " + at("t.txt") + " (3 bytes)"});

  // The length is given because a string built from the bare literal would end at the NUL, and it
  // is that NUL which must make the file look binary.
  std::ofstream(at("bin")) << std::string("a\0b", 3);
  EXPECT_NE(call("local_read_text", R"({"path":)" + json::quoted(at("bin")) + "}")
                .json.find("looks like a binary file"),
            std::string::npos);
  // A local path has to be absolute. The remote command below accepts one without its leading
  // slash.
  EXPECT_NE(call("local_read_text", R"({"path":"t.txt"})").json.find("PATH_INVALID"), std::string::npos);
}

TEST_F(TextFileCommands, RemoteReadNormalisesAndWriteCreates) {
  sftp_site("e");
  const std::string id = open_session("e");
  std::ofstream(at("r.txt")) << "remote";
  // `substr(1)` drops the leading slash and "/./" adds a step that goes nowhere. For a tree at /t
  // the request is t/./r.txt, and the reply must name /t/r.txt.
  auto read = call("remote_read_text", R"({"sessionId":")" + id + R"(","path":)" +
                                           json::quoted(tree_.str().substr(1) + "/./r.txt") + "}");
  EXPECT_NE(read.json.find(R"({"path":)" + json::quoted(at("r.txt")) + R"(,"content":"remote","size":6,)"),
            std::string::npos)
      << read.json;
  // No expected size or time is sent and the file does not exist yet: the write creates it.
  auto created = call("remote_write_text", R"({"sessionId":")" + id + R"(","path":)" +
                                               json::quoted(at("n.txt")) + R"(,"content":"made"})");
  ASSERT_TRUE(created.ok) << created.json;
  std::ifstream in(at("n.txt"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "made");
  std::filesystem::create_directory(at("dir"));
  EXPECT_NE(call("remote_write_text",
                 R"({"sessionId":")" + id + R"(","path":)" + json::quoted(at("dir")) + R"(,"content":"x"})")
                .json.find("is not a file"),
            std::string::npos);
}

// A save goes through a staged copy, and a new file would normally get default permissions. The
// 0600 set here must come through, or saving a private file would open it to other users.
TEST_F(TextFileCommands, SavesReplaceTheFileWholeAndKeepItsMode) {
  sftp_site("m");
  const std::string id = open_session("m");
  for (const char* name : {"local.conf", "remote.conf"}) {
    // The temporary stream closes at the end of this statement, so all 8 bytes are on disk before
    // the mode changes and the save compares sizes.
    std::ofstream(at(name)) << "secret=1";
    ::chmod(at(name).c_str(), 0600);
  }
  // "secret=1" is 8 bytes long, so the change check passes. The new text has 9, which makes a save
  // that did nothing visible.
  auto args = [&](const std::string& name) {
    return R"("path":)" + json::quoted(at(name)) + R"(,"content":"secret=22","expectedSize":8)";
  };
  ASSERT_TRUE(call("local_write_text", "{" + args("local.conf") + "}").ok);
  auto remote = call("remote_write_text", R"({"sessionId":")" + id + R"(",)" + args("remote.conf") + "}");
  ASSERT_TRUE(remote.ok) << remote.json;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(tree_.path()))
    names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"local.conf", "remote.conf"}));  // no staged copy left
  for (const char* name : {"local.conf", "remote.conf"}) {
    struct stat st {};
    ASSERT_EQ(::stat(at(name).c_str(), &st), 0);
    // The mask drops the file type and keeps all the permission bits, including setuid, setgid and
    // sticky.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    EXPECT_EQ(read_text(at(name)), "secret=22") << name;
  }
}

// sshd offers POSIX renames: the saved copy takes the file's place in one step. A watcher looking
// at the name all through several saves never finds it missing (removing the old file first left
// a gap of two requests), and no staged copy stays behind.
TEST_F(TextFileCommands, ASavedFileIsNeverMissingOnTheServer) {
  sftp_site("a");
  const std::string id = open_session("a");
  const std::string file = at("doc.txt");
  std::ofstream(file) << "v0";
  // Both values are shared between the two threads, so they are atomic. The file is written before
  // the watcher starts, so a miss can only come from a save.
  std::atomic<bool> saving{true};
  std::atomic<int> missing{0};
  std::thread watcher([&] {
    struct stat st {};
    while (saving)
      if (::lstat(file.c_str(), &st) != 0) ++missing;
  });
  for (int i = 1; i <= 10; ++i) {
    const std::string text = "v" + std::to_string(i);
    auto saved = call("remote_write_text", R"({"sessionId":")" + id + R"(","path":)" + json::quoted(file) +
                                               R"(,"content":)" + json::quoted(text) + "}");
    // This has to stay an EXPECT: an ASSERT would return while the watcher is still joinable, and
    // destroying a joinable std::thread ends the whole program.
    EXPECT_TRUE(saved.ok) << saved.json;
  }
  // The flag must be cleared before the join, because the watcher loops until it sees it.
  saving = false;
  watcher.join();
  EXPECT_EQ(missing.load(), 0) << "the old file was removed before the new one took its place";
  EXPECT_EQ(read_text(file), "v10");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(tree_.path()))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"doc.txt"});
}

// The staged copy's name must fit beside a file whose own name is near the system's limit.
TEST_F(TextFileCommands, SavesAFileWithALongName) {
  sftp_site("l");
  const std::string id = open_session("l");
  // 240 letters and ".txt" make 244 bytes. With the usual Linux limit of 255 for one name, that
  // leaves 11 for anything added to it. The different letters keep the two files apart in the
  // shared tree.
  const std::string local = std::string(240, 'l') + ".txt";
  const std::string remote = std::string(240, 'r') + ".txt";
  for (const std::string& name : {local, remote})
    std::ofstream(at(name)) << "old";
  // "old" is 3 bytes, so the change check passes and a failure here points to the staged copy.
  auto args = [&](const std::string& name) {
    return R"("path":)" + json::quoted(at(name)) + R"(,"content":"new text","expectedSize":3)";
  };
  auto saved_local = call("local_write_text", "{" + args(local) + "}");
  EXPECT_TRUE(saved_local.ok) << saved_local.json;
  auto saved_remote = call("remote_write_text", R"({"sessionId":")" + id + R"(",)" + args(remote) + "}");
  EXPECT_TRUE(saved_remote.ok) << saved_remote.json;
  for (const std::string& name : {local, remote})
    EXPECT_EQ(read_text(at(name)), "new text");
}

}  // namespace
}  // namespace zav::test
