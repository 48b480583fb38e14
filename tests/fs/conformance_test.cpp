// The shared RemoteFs conformance suite, run on the in-memory backend and on real temporary
// folders through the local backend.
#include "core/fs/local/local_fs.hpp"
#include "tests/support/fs_conformance.hpp"
#include "tests/support/memory_fs.hpp"
#include "tests/support/test_env.hpp"

namespace zav::test {
namespace {

// Builds the backends that the shared conformance tests run on. Each case pairs a name with a
// factory, and calling the factory makes a new file system together with the folder the tests work
// in.
FsConformanceCase memory_case(std::string name, MemoryFs::Options options) {
  FsConformanceCase c;
  c.name = std::move(name);
  c.overlaps_operations = false;
  c.make = [options](Runtime&) {
    auto fs = MemoryFs::make(options);
    fs->add_dir("/conformance");
    return FsUnderTest{fs, "/conformance", {}};
  };
  return c;
}

FsConformanceCase local_case() {
  FsConformanceCase c;
  c.name = "Local";
  c.make = [](Runtime&) {
    auto dir = std::make_shared<TempDir>();
    // The empty lambda exists for its capture: it holds the shared pointer, so the folder object
    // outlives this factory for as long as the returned value is kept.
    return FsUnderTest{LocalFs::make(), dir->str(), [dir] {}};
  };
  return c;
}

INSTANTIATE_TEST_SUITE_P(Backends, FsConformance,
                         ::testing::Values(memory_case("Memory", {}),
                                           memory_case("MemoryWholeFiles", {.uploads_whole_files = true}),
                                           local_case()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zav::test
