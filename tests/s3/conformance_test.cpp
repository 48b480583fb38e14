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
  // Folders are key prefixes: a folder marker can be put again, needs no parent, goes while its
  // objects stay, and a prefix that holds nothing lists as empty. Deleting no object succeeds.
  c.mkdir_refuses_taken = false;
  c.mkdir_needs_parent = false;
  c.remove_dir_needs_empty = false;
  c.list_refuses_missing = false;
  c.remove_refuses_missing = false;
  c.renames_reserved_marks = false;  // s3rver's gap, not ours: the copy source is encoded as S3 wants
  return c;
}

INSTANTIATE_TEST_SUITE_P(S3, FsConformance, ::testing::Values(s3_case()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zav::test
