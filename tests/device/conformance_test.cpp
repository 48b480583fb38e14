// The shared backend behaviours, run against DeviceFs on our stand-in for the organisation server.
#include "tests/device/device_env.hpp"
#include "tests/support/fs_conformance.hpp"

namespace zav::test {
namespace {

FsConformanceCase device_case() {
  FsConformanceCase c;
  c.name = "Device";
  c.make = [](Runtime& rt) {
    const std::string machine = fresh_machine("pc");
    std::filesystem::create_directories(fake_org_server().disk(machine) / "root");
    FsUnderTest u;
    u.fs = std::make_shared<device::DeviceFs>(device_args(rt.executor(), machine));
    u.root = "/root";
    return u;
  };
  return c;
}

INSTANTIATE_TEST_SUITE_P(Device, FsConformance, ::testing::Values(device_case()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zav::test
