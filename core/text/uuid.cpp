#include "core/text/uuid.hpp"

#include <sys/random.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace zav {

namespace {

// The kernel's random bytes, fetched a few hundred ids at a time per thread: one getrandom call
// instead of libuuid's per id (which also seeds the C library's generator each time).
class RandomStock {
 public:
  // 16 fresh bytes; false when the kernel gives none.
  bool take(unsigned char* out) {
    if (used_ == sizeof(bytes_) && !refill()) return false;
    std::memcpy(out, bytes_ + used_, 16);
    // Never handed out twice.
    std::memset(bytes_ + used_, 0, 16);
    used_ += 16;
    return true;
  }

 private:
  bool refill() {
    std::size_t got = 0;
    while (got < sizeof(bytes_)) {
      const ssize_t n = getrandom(bytes_ + got, sizeof(bytes_) - got, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    used_ = 0;
    return true;
  }

  unsigned char bytes_[4096];
  std::size_t used_ = sizeof(bytes_);
};

}  // namespace

std::string new_uuid() {
  thread_local RandomStock stock;
  uuid_t raw;
  if (stock.take(raw)) {
    raw[6] = static_cast<unsigned char>((raw[6] & 0x0f) | 0x40);  // version 4
    raw[8] = static_cast<unsigned char>((raw[8] & 0x3f) | 0x80);  // the RFC variant
  } else {
    uuid_generate_random(raw);
  }
  char text[37];
  uuid_unparse_lower(raw, text);
  return std::string(text, 36);
}

}  // namespace zav
