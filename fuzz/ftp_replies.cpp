// The FTP control connection's reply reader on any bytes, fed whole and fed in two pieces split at a
// point the input chooses: both must give the same replies. Each reply also goes through the readers
// of reply texts (EPSV port, PASV address, 257 path, FEAT lines).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/fs/ftp/ftp_reply.hpp"
#include "core/fs/ftp/ftp_wire.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using namespace zav::ftp;

// Replies until the reader needs more bytes or fails; the failure counts as a last "reply" of code 0.
std::vector<FtpReply> drain(FtpReplyReader& reader, bool& failed) {
  std::vector<FtpReply> out;
  while (!failed) {
    auto next = reader.next();
    if (!next) break;
    if (!*next) {
      failed = true;
      break;
    }
    out.push_back(std::move(**next));
  }
  return out;
}

bool same(const FtpReply& a, const FtpReply& b) {
  return a.code == b.code && a.lines == b.lines && a.text == b.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto bytes = zav::fuzz::text_of(data + 1, size - 1);
  std::size_t split = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);

  FtpReplyReader whole;
  bool whole_failed = false;
  whole.feed(bytes);
  auto a = drain(whole, whole_failed);

  FtpReplyReader pieces;
  bool pieces_failed = false;
  pieces.feed(bytes.substr(0, split));
  auto b = drain(pieces, pieces_failed);
  if (!pieces_failed) {
    pieces.feed(bytes.substr(split));
    auto rest = drain(pieces, pieces_failed);
    b.insert(b.end(), rest.begin(), rest.end());
  }
  zav::fuzz::check(a.size() == b.size() && whole_failed == pieces_failed, "a split changed the replies");
  for (std::size_t i = 0; i < a.size(); ++i)
    zav::fuzz::check(same(a[i], b[i]), "a split changed a reply");

  for (const auto& reply : a) {
    zav::fuzz::check(reply.code <= 999 && !reply.lines.empty(), "a reply without a code");
    (void)parse_epsv_port(reply.text);
    (void)parse_pasv(reply.text);
    (void)parse_257_path(reply.text);
    (void)offers_mlsd(parse_feat(reply));
  }
  (void)parse_ftp_reply(bytes);
  return 0;
}
