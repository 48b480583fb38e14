// Connecting S3Fs to the binary's s3rver (plain HTTP on its free port) and giving each test a
// bucket of its own.
#pragma once

#include <memory>
#include <string>

#include "core/fs/s3/s3_fs.hpp"
#include "tests/support/s3rver_server.hpp"
#include "tests/support/task_runner.hpp"

namespace zav::test {

using s3::S3Fs;

S3ConnectArgs s3rver_args(Runtime& rt);
// Connected through S3Fs::connect (its probe included); throws when that fails.
std::shared_ptr<S3Fs> s3rver_fs(Runtime& rt);
// A new empty bucket ("/zav-<n>") made through the backend; throws when that fails.
std::string fresh_bucket(Runtime& rt, S3Fs& fs);

}  // namespace zav::test
