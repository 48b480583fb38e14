#include "core/fs/s3/s3_fs.hpp"

#include <fmt/format.h>

#include "core/fs/s3/s3_send.hpp"

namespace zav::s3 {

Task<Result<std::shared_ptr<S3Fs>>> S3Fs::connect(S3ConnectArgs args) {
  S3Site site;
  site.endpoint = std::move(args.endpoint);
  site.region = std::move(args.region);
  site.access_key = std::move(args.access_key);
  site.secret_key = std::move(args.secret_key);
  site.scheme = std::move(args.scheme);
  site.virtual_hosted = args.public_service;
  site.client = std::move(args.client);
  auto fs = std::make_shared<S3Fs>(std::move(site));
  // The list of buckets proves the keys. A key refused that list (403) is refused here as well:
  // a connection that cannot be shown to work is not reported as connected.
  ZAV_CO_TRY_VOID(co_await s3_send(fs->site_, "GET", "", ""));
  co_return fs;
}

std::string S3Fs::label() const {
  return fmt::format("s3://{}", site_.endpoint);
}

Task<Result<std::string>> S3Fs::home() {
  co_return std::string("/");
}

}  // namespace zav::s3
