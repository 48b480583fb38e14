/*
 * Builds the arguments for the running s3rver, connects S3Fs with them and makes buckets over that
 * connection. Failures become std::runtime_error, so a caller gets a usable value or an exception.
 */
#include "tests/s3/s3_env.hpp"

#include <unistd.h>
#include <atomic>
#include <stdexcept>

#include "core/async/block_on.hpp"
#include "core/net/http_helpers.hpp"

namespace zav::test {

S3ConnectArgs s3rver_args(Runtime& rt) {
  const S3rverServer& server = s3rver_server();
  auto client = build_http_client(rt.executor(), std::chrono::seconds(5));
  if (!client) throw std::runtime_error(client.error().message());
  S3ConnectArgs args;
  args.endpoint = server.endpoint();
  args.scheme = "http";
  args.region = "us-east-1";
  args.access_key = std::string(kS3rverKey);
  args.secret_key = std::string(kS3rverSecret);
  args.client = *client;
  return args;
}

std::shared_ptr<S3Fs> s3rver_fs(Runtime& rt) {
  auto fs = block_on(rt.executor(), S3Fs::connect(s3rver_args(rt)));
  if (!fs) throw std::runtime_error("cannot connect to s3rver: " + fs.error().message());
  return *fs;
}

std::string fresh_bucket(Runtime& rt, S3Fs& fs) {
  // The process id keeps test processes running side by side apart, the atomic counter the buckets
  // within one: process 41 makes "/zav-41-1", then "/zav-41-2".
  static std::atomic<int> counter{0};
  const std::string path = "/zav-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  auto made = block_on(rt.executor(), fs.mkdir(path));
  if (!made) throw std::runtime_error("cannot make bucket " + path + ": " + made.error().message());
  return path;
}

}  // namespace zav::test
