// One shared-folder request answered straight, without the relay: the binary form of a read and
// its size limit, and the replies' exact JSON.
#include <gtest/gtest.h>

#include <fstream>

#include "core/async/block_on.hpp"
#include "core/async/runtime.hpp"
#include "core/json/json.hpp"
#include "desktop/remote/share_request.hpp"
#include "tests/support/test_env.hpp"

namespace zav::test {
namespace {

// The fixture shares one real temporary directory under the name big, and answer() sends a request
// to the code under test with nothing in between. The true in the folder entry marks it read-only,
// which the refused write below relies on.
class ShareRequest : public ::testing::Test {
 protected:
  ShareRequest() {
    std::filesystem::create_directories(dir_.path() / "big");
    // From offset 1 the file still holds 5242879 bytes, more than the 4194304 a read may return,
    // so a short reply shows the limit and not the end of the file.
    std::ofstream(dir_.path() / "big" / "five.bin", std::ios::binary) << std::string(5u * 1024 * 1024, 'z');
    folders_ = std::make_shared<const std::vector<SharedFolder>>(
        std::vector<SharedFolder>{{"big", (dir_.path() / "big").string(), true}});
  }
  WsMessage answer(const std::string& message, std::uint64_t id) {
    return block_on(runtime_.executor(),
                    desktop::answer_share_request(fs_, folders_, json::parse(message).value(), id));
  }
  // Declared first and so destroyed last: the directory outlives the runtime and the file system
  // object that work on it.
  TempDir dir_;
  Runtime runtime_{1, 1};
  LocalFs fs_;
  desktop::SharedFolders folders_;
};

TEST_F(ShareRequest, AReadIsBinaryWithItsIdFirstAndAtMostFourMebibytes) {
  const WsMessage m =
      answer(R"({"type":"call","op":"read","path":"/big/five.bin","offset":1,"len":10000000})", 7);
  ASSERT_TRUE(m.binary);
  ASSERT_EQ(m.data.size(), 8u + 4194304u);
  // The length 8 is given because the literal begins with NUL bytes, at which a plain conversion
  // would stop.
  EXPECT_EQ(m.data.substr(0, 8), std::string("\0\0\0\0\0\0\0\x07", 8));
  EXPECT_EQ(m.data.substr(8, 3), "zzz");
  const WsMessage none = answer(R"({"op":"read","path":"/big/five.bin","len":0})", 258);
  // 258 is 1 * 256 + 2, which pins the id as big-endian. A read of length 0 still sends the id,
  // with nothing after it.
  EXPECT_EQ(none.data, std::string("\0\0\0\0\0\0\x01\x02", 8));
}

TEST_F(ShareRequest, RepliesInTheirExactForm) {
  EXPECT_EQ(answer(R"({"op":"home"})", 3).data, R"({"type":"reply","id":3,"result":"/"})");
  EXPECT_EQ(
      answer(R"({"op":"copy"})", 4).data,
      R"({"type":"reply","id":4,"error":{"kind":"other","message":"invalid input: unknown request copy"}})");
  EXPECT_EQ(answer(R"({"op":"read","path":"/big/missing","len":4})", 5).data.find(R"("kind":"not_found")") !=
                std::string::npos,
            true);
  // Keys of another type take their defaults: no op is an unknown (empty) request.
  EXPECT_EQ(
      answer(R"({"op":7,"path":[]})", 6).data,
      R"({"type":"reply","id":6,"error":{"kind":"other","message":"invalid input: unknown request "}})");
  EXPECT_EQ(
      answer(R"({"op":"write","path":"/big/x","truncate":true,"data":"eA=="})", 8).data,
      R"({"type":"reply","id":8,"error":{"kind":"permission","message":"permission denied: big is shared read-only"}})");
  // The request asked for truncation, so this shows that the refusal came before the file was
  // opened for writing.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "big" / "x"));
}

}  // namespace
}  // namespace zav::test
