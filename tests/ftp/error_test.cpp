// The one mapping of the FTP client's failures to CoreError.
#include "core/fs/ftp/ftp_error.hpp"

#include <gtest/gtest.h>

namespace zav::ftp {
namespace {

// For a 550 reply the text decides: "denied" in either case gives permission, "No such file" gives
// not found. The 530 row drops the server's words, and with them the user name. The 452 and 553
// rows keep the code in the detail, but one is a transfer error and the other a storage error.
// Surrounding blanks are trimmed, and the stray byte 0xFF becomes U+FFFD, the three bytes EF BF
// BD.
TEST(FtpErrorToCore, FailuresAsCoreErrors) {
  using F = FtpFailure;
  struct Case {
    FtpFailure failure;
    CoreError want;
  } cases[] = {
      {{F::Reply{550, "  Permission denied.\r\n"}}, CoreError::permission("Permission denied.")},
      {{F::Reply{550, "Access DENIED"}}, CoreError::permission("Access DENIED")},
      {{F::Reply{550, "No such file or directory"}}, CoreError::not_found("No such file or directory")},
      {{F::Reply{530, "Login incorrect, user bob"}}, CoreError::auth("the server rejected the credentials")},
      {{F::Reply{452, "Insufficient storage"}}, CoreError::transfer("452 Insufficient storage")},
      {{F::Reply{553, "Could not create file"}}, CoreError::storage("553 Could not create file")},
      {{F::Reply{421, "bad \xff byte"}}, CoreError::transfer("421 bad \xef\xbf\xbd byte")},
      {{F::Io{"Connection reset by peer (os error 104)"}},
       CoreError::connection("Connection reset by peer (os error 104)")},
      {{F::Tls{"certificate verify failed"}}, CoreError::tls("certificate verify failed")},
      {{F::Malformed{}}, CoreError::protocol("malformed server response")},
      {{F::BadPassiveAddress{"bad octet"}}, CoreError::connection("invalid address: bad octet")},
      {{F::DataConnectionOpen{}}, CoreError::protocol("data connection already open")},
  };
  // The expected detail is printed on a mismatch to tell which row failed.
  for (const auto& c : cases)
    EXPECT_EQ(ftp_error_to_core(c.failure), c.want) << c.want.detail;
  // A password in the reply is masked before it enters the message.
  const CoreError masked = ftp_error_to_core({F::Reply{550, "denied for password=hunter2"}});
  // Masking must not disturb the choice of kind: "denied" still makes this a permission error.
  EXPECT_EQ(masked.kind, CoreError::Kind::Permission);
  EXPECT_EQ(masked.detail.find("hunter2"), std::string::npos) << masked.detail;
}

}  // namespace
}  // namespace zav::ftp
