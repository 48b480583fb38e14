// The shared backend behaviours, run against S3Fs on s3rver, each test in a bucket of its own.
#include "tests/support/fs_conformance.hpp"

#include "tests/s3/s3_env.hpp"

namespace zav::test {
namespace {

FsConformanceCase s3_case() {
  FsConformanceCase c;
  c.name = "S3";
  c.make = [](Runtime& rt) {
    auto fs = s3rver_fs(rt);
    FsUnderTest u;
    u.root = fresh_bucket(rt, *fs);
    u.fs = fs;
    return u;
  };
  c.renames_reserved_marks = false;  // s3rver's gap, not ours: the copy source is encoded as S3 wants
  c.list_page = 1000;                // ListObjectsV2's default page
  c.name_max = 200;                  // s3rver keeps each object in a file named after its key
  c.ranges_empty_files = false;
  return c;
}

INSTANTIATE_TEST_SUITE_P(S3, FsConformance, ::testing::Values(s3_case()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zav::test
