// SHA-256 of files read through their backends: the file streams through a hashing sink chunk by
// chunk, never held in memory.
#include "core/fs/copy.hpp"

#include <openssl/evp.h>

#include "core/crypto/sha256.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <memory>

namespace zav {

namespace {

struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Feeds every written block into one SHA-256 state and takes it whole.
class HashSink final : public ByteSink {
 public:
  // A failed set-up is kept in ok_ rather than thrown, and hex() reports it.
  HashSink() : ctx_(EVP_MD_CTX_new()) {
    ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1;
  }
  Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) override {
    // Once ok_ is false, later blocks are skipped but still counted as written, so the download
    // runs on and the failure surfaces in hex().
    if (ok_ && !data.empty()) ok_ = EVP_DigestUpdate(ctx_.get(), data.data(), data.size()) == 1;
    co_return data.size();
  }
  Task<Status> flush() override { co_return Status{}; }
  // Finalising ends the hash state, so call this once, after the last write.
  Result<std::string> hex() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), md, &len) != 1)
      return fail(CoreError::integrity("SHA-256 computation failed"));
    // For SHA-256 len is 32, giving 64 hex digits.
    return lower_hex(std::span<const std::uint8_t>(md, len));
  }

 private:
  std::unique_ptr<EVP_MD_CTX, MdFree> ctx_;
  bool ok_ = false;
};

}  // namespace

Task<Result<std::string>> file_digest(RemoteFs& fs, std::string path, const CancellationToken& cancel) {
  HashSink sink;
  // A failed download returns here, so a digest of partial content is never handed out.
  ZAV_CO_TRY_VOID(co_await fs.download(std::move(path), 0, sink, cancel));
  co_return sink.hex();
}

Task<std::pair<Result<std::string>, Result<std::string>>> digest_pair(RemoteFsPtr a, std::string path_a,
                                                                      RemoteFsPtr b, std::string path_b,
                                                                      CancellationToken cancel) {
  using namespace boost::asio::experimental::awaitable_operators;
  // Both downloads run concurrently. A failed Result is an ordinary value to &&, so it does not
  // cancel the other side. The pointers and token live in this coroutine's frame, which keeps the
  // references valid until both end.
  auto both =
      co_await (file_digest(*a, std::move(path_a), cancel) && file_digest(*b, std::move(path_b), cancel));
  co_return std::pair{std::move(std::get<0>(both)), std::move(std::get<1>(both))};
}

}  // namespace zav
