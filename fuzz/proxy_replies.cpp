// The proxies' replies as the tunnel judges them: SOCKS5 method choice, login reply and connect
// reply head, and an HTTP CONNECT reply head. The first byte picks the reader.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/net/proxy_wire.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zav::proxy_wire;
  if (size == 0) return 0;
  const std::uint8_t* p = data + 1;
  std::size_t n = size - 1;
  switch (data[0] % 4) {
    case 0:
      if (n >= 2) {
        (void)socks5_method_choice({p[0], p[1]}, true);
        (void)socks5_method_choice({p[0], p[1]}, false);
      }
      break;
    case 1:
      if (n >= 2) (void)socks5_login_reply({p[0], p[1]});
      break;
    case 2:
      if (n >= 4) {
        auto bound = socks5_reply_head({p[0], p[1], p[2], p[3]}, "example.test", 22);
        if (bound) zav::fuzz::check(bound->fixed <= 18, "a bound address longer than any address type");
        (void)socks5_reply_text(p[1]);
      }
      break;
    default:
      if (n <= kHttpReplyHeadLimit) (void)http_connect_reply(zav::fuzz::text_of(p, n));
      break;
  }
  return 0;
}
