// Connecting and logging in: the three security modes on vsftpd, the login rules and the texts
// logged, and the failures of opening (time-out, certificates, proxies, refused logins).
#include <gtest/gtest.h>

#include "core/fs/memory_stream.hpp"
#include "tests/ftp/ftp_env.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/sshd_server.hpp"

namespace zav::test {
namespace {

class FtpConnect : public testing::Test, public TaskRunner {};

TEST_F(FtpConnect, EachSecurityModeLogsInListsAndTransfers) {
  struct Case {
    VsftpdMode mode;
    const char* protocol;
  };
  for (const Case& c : {Case{VsftpdMode::Plain, "ftp"}, Case{VsftpdMode::ExplicitTls, "ftps"},
                        Case{VsftpdMode::ImplicitTls, "ftps_implicit"}}) {
    SCOPED_TRACE(c.protocol);
    const FtpPeer& peer = vsftpd(c.mode);
    auto fs = connect_ftp(*this, ftp_args(peer, c.protocol));
    ASSERT_TRUE(fs) << fs.error().message() << "\n" << peer.log;
    EXPECT_EQ((*fs)->label(), std::string(c.protocol) + "://root@127.0.0.1:" + std::to_string(peer.port));
    EXPECT_FALSE((*fs)->uses_mlsd());
    PeerTemp temp(peer);
    const std::string file = temp.path + "/a.txt";
    SpanSource src(std::string_view("hello ftp"));
    CancellationToken token;
    auto up = run((*fs)->upload(file, 0, src, token));
    ASSERT_TRUE(up) << up.error().message();
    auto listed = run((*fs)->list(temp.path));
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "a.txt");
    EXPECT_EQ((*listed)[0].size, 9u);
    BufferSink sink;
    auto down = run((*fs)->download(file, 6, sink, token));
    ASSERT_TRUE(down) << down.error().message();
    EXPECT_EQ(std::string(sink.bytes().begin(), sink.bytes().end()), "ftp");
    EXPECT_TRUE((*fs)->is_connected());
  }
}

}  // namespace
}  // namespace zav::test
