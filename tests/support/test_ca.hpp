// A certificate authority made for one test run with the openssl tool: its certificate (to trust
// through HttpClientOptions::extra_ca_file) and server certificates it signs for given names.
// Throws std::runtime_error with the tool's output when a step fails.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zav::test {

struct ServerCert {
  std::filesystem::path cert, key;
};

class TestCa {
 public:
  explicit TestCa(std::filesystem::path dir);
  const std::filesystem::path& cert() const { return cert_; }
  // A certificate for `names` (DNS names or IP addresses, as subject alternative names).
  ServerCert issue(const std::string& file_stem, const std::vector<std::string>& names) const;

 private:
  std::filesystem::path dir_, cert_, key_;
};

// Runs a shell command; throws with its output when it fails.
void run_tool(const std::string& command, const std::filesystem::path& log);

}  // namespace zav::test
