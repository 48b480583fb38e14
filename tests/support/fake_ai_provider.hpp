// The assistant tests' AI provider: our stand-in fake_ai_provider.py (beside this file), plain http
// and https (a certificate of the binary's test CA for 127.0.0.1), started once per binary on free
// ports. Each test takes a scenario of its own (fresh_scenario), may script its replies, and reads
// back the requests it received, in order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/server_process.hpp"
#include "tests/support/test_ca.hpp"
#include "tests/support/test_env.hpp"

namespace zav::test {

struct RecordedRequest {
  std::string method;
  std::string path;                            // after the scenario, with the query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class FakeAiProvider {
 public:
  FakeAiProvider();
  // The base address of a scenario: http://127.0.0.1:{port}/s/{scenario} (https with `tls`).
  std::string base(std::string_view scenario, bool tls = false) const;
  // The replies of the scenario's requests, in turn: a JSON array as the script describes.
  void script(std::string_view scenario, std::string_view replies_json) const;
  std::vector<RecordedRequest> requests(std::string_view scenario) const;
  std::string ca_file() const { return ca_->cert().string(); }
  std::uint16_t port() const { return port_; }

 private:
  TempDir dir_;
  std::unique_ptr<TestCa> ca_;
  std::uint16_t port_ = 0, tls_port_ = 0;
  std::unique_ptr<ServerProcess> process_;
};

const FakeAiProvider& fake_ai_provider();

// A scenario name unique within the run, beginning with `what`.
std::string fresh_scenario(std::string_view what);

}  // namespace zav::test
