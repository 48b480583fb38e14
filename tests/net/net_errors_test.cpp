/*
 * Checks three conversions of the network layer: an HTTP status and path into a CoreError, a curl
 * code and its message into a CoreError, and a date text into Unix seconds. No socket is opened;
 * the tests pass literal inputs and compare the results. The exact error texts are fixed here, so
 * rewording one in the core code means changing it here too.
 */
#include "core/net/net_errors.hpp"

#include <gtest/gtest.h>

#include "core/net/http_date.hpp"

namespace zav {
namespace {

// The path appears where the trouble lies with the file, as for 404, and is left out for login,
// space and general 5xx errors. 507 is a 5xx status too but must come out as a storage error, so
// the general 5xx rule must not catch it. Statuses without a text of their own, such as 418, give
// the path and the number.
TEST(HttpStatusError, ByStatus) {
  struct Case {
    std::uint16_t status;
    CoreError want;
  } cases[] = {
      {401, CoreError::auth("the server rejected the user name or password")},
      {403, CoreError::permission("/a/b.txt")},
      {404, CoreError::not_found("/a/b.txt")},
      {410, CoreError::not_found("/a/b.txt")},
      {405, CoreError::storage("/a/b.txt: not allowed here (does it already exist?)")},
      {409, CoreError::not_found("/a/b.txt: the folder it goes in does not exist")},
      {412, CoreError::storage("/a/b.txt: already exists")},
      {507, CoreError::storage("the server is out of space")},
      {418, CoreError::storage("/a/b.txt: HTTP 418")},
      {400, CoreError::storage("/a/b.txt: HTTP 400")},
      {500, CoreError::connection("server error 500")},
      {502, CoreError::connection("server error 502")},
      {599, CoreError::connection("server error 599")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(http_status_error(c.status, "/a/b.txt"), c.want) << c.status;
  EXPECT_TRUE(http_status_error(503, "/x").retryable());
  EXPECT_FALSE(http_status_error(404, "/x").retryable());
}

// curl's timeout message gives way to a fixed text, so its milliseconds do not reach the error.
TEST(ClassifyNetError, ByCurlCode) {
  EXPECT_EQ(classify_net_error(CURLE_OPERATION_TIMEDOUT, "Connection timed out after 3001 milliseconds"),
            CoreError::connection("the server did not answer in time"));
  EXPECT_EQ(classify_net_error(CURLE_PEER_FAILED_VERIFICATION,
                               "SSL certificate problem: unable to get local issuer"),
            CoreError::tls("SSL certificate problem: unable to get local issuer"));
  EXPECT_EQ(classify_net_error(CURLE_SSL_CONNECT_ERROR, "handshake failed"),
            CoreError::tls("handshake failed"));
  EXPECT_EQ(classify_net_error(CURLE_COULDNT_CONNECT, "Failed to connect to 127.0.0.1 port 1"),
            CoreError::connection("Failed to connect to 127.0.0.1 port 1"));
  // The kind comes from the code, never from the words.
  EXPECT_EQ(classify_net_error(CURLE_RECV_ERROR, "tls certificate words").kind, CoreError::Kind::Connection);
  // An empty message would leave the error without a text, so curl's general text for the code is
  // used.
  EXPECT_EQ(classify_net_error(CURLE_COULDNT_RESOLVE_HOST, ""),
            CoreError::connection(curl_easy_strerror(CURLE_COULDNT_RESOLVE_HOST)));
}

// The offset is subtracted to reach UTC: 10:49:37 +0200 is 08:49:37 GMT, while -00:30 adds 1800
// seconds and gives 784113577. Fractions are dropped, not rounded. An impossible date such as 31
// Feb gives nullopt instead of rolling over into March.
TEST(ParseHttpDate, Forms) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"  Sun, 06 Nov 1994 08:49:37 GMT ", 784111777},
      {"06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sun, 06 Nov 1994 10:49:37 +0200", 784111777},
      {"Sun, 06 Nov 1994 03:49:37 -0500", 784111777},
      {"Sun, 06 Nov 1994 08:49:37 +2400", std::nullopt},
      {"1994-11-06T08:49:37Z", 784111777},
      {"1994-11-06t08:49:37.987z", 784111777},
      {"1994-11-06 09:49:37+01:00", 784111777},
      {"1994-11-06T08:49:37.5-00:30", 784113577},
      // A fraction longer than any number (once a signed overflow, found by fuzzing).
      {"1994-11-06T08:49:37.088888888888888888888888888888888Z", 784111777},
      // The weekday does not fit the date: only the fixed GMT form reads it.
      {"Mon, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Mon, 06 Nov 1994 10:49:37 +0200", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"yesterday", std::nullopt},
      {"1994-13-06T08:49:37Z", std::nullopt},
      {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_http_date(c.text), c.want) << "\"" << c.text << "\"";
}

}  // namespace
}  // namespace zav
