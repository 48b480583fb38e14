// The SFTP reply decoder: packets cut from a received byte stream, then each reply read as the
// client reads it (status, handle, data, attributes, names, limits). Attributes that decode must
// encode and decode back to the same value.
#include <cstddef>
#include <cstdint>

#include "core/fs/sftp/sftp_wire.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using namespace zav::sftp;

void read_reply(const Frame& f) {
  {
    PacketReader in(f.body, f.body_len);
    (void)in.u32();
    (void)in.str();
    (void)in.str();
  }
  {
    PacketReader in(f.body, f.body_len);
    (void)in.str_view();
  }
  {
    PacketReader in(f.body, f.body_len);
    if (auto a = in.attrs()) {
      auto packet = PacketWriter(Op::Attrs).attrs(*a).finish();
      PacketReader back(packet.data() + 5, packet.size() - 5);
      auto b = back.attrs();
      zav::fuzz::check(b && *b == *a && back.left() == 0, "attributes do not round-trip");
    }
  }
  (void)decode_names(f.body, f.body_len);
  {
    PacketReader in(f.body, f.body_len);
    for (int i = 0; i < 4; ++i)
      (void)in.u64();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  while (at < size) {
    auto f = next_frame(data + at, size - at, 1 << 20);
    if (f.kind != Frame::Kind::Packet) break;
    zav::fuzz::check(f.consumed >= 5 && f.consumed <= size - at, "a frame overruns the bytes");
    zav::fuzz::check(f.body + f.body_len == data + at + f.consumed, "a frame's body is misplaced");
    read_reply(f);
    at += f.consumed;
  }
  return 0;
}
