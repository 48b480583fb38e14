#include "tests/support/fake_ai_provider.hpp"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/json/parse.hpp"

namespace zav::test {

FakeAiProvider::FakeAiProvider() {
  std::filesystem::create_directories(dir_.path() / "ca");
  ca_ = std::make_unique<TestCa>(dir_.path() / "ca");
  const ServerCert cert = ca_->issue("provider", {"127.0.0.1"});
  std::filesystem::create_directories(dir_.path() / "scenarios");
  start_on_free_ports([&] {
    process_.reset();  // an earlier attempt's server, if any, goes first
    port_ = free_port();
    tls_port_ = free_port();
    // Nothing listens on the first port yet, so free_port() may return it again; the two listeners
    // need different ones.
    while (tls_port_ == port_)
      tls_port_ = free_port();
    process_ = std::make_unique<ServerProcess>(
        std::vector<std::string>{"python3",
                                 std::string(ZAV_SOURCE_DIR) + "/tests/support/fake_ai_provider.py",
                                 std::to_string(port_), (dir_.path() / "scenarios").string(),
                                 std::to_string(tls_port_), cert.cert.string(), cert.key.string()},
        dir_.path() / "provider.out");
    process_->wait_for_port(port_);
    process_->wait_for_port(tls_port_);
  });
}

std::string FakeAiProvider::base(std::string_view scenario, bool tls) const {
  return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(tls ? tls_port_ : port_) +
         "/s/" + std::string(scenario);
}

void FakeAiProvider::script(std::string_view scenario, std::string_view replies_json) const {
  const auto folder = dir_.path() / "scenarios" / std::string(scenario);
  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of this statement, so the rename puts a finished file
  // in place and a reader never finds half an array.
  std::ofstream(folder / "replies.json.new") << replies_json;
  std::filesystem::rename(folder / "replies.json.new", folder / "replies.json");
}

std::vector<RecordedRequest> FakeAiProvider::requests(std::string_view scenario) const {
  std::vector<RecordedRequest> out;
  // A file that cannot be opened yields no lines, so a scenario without records gives an empty
  // list.
  std::ifstream in(dir_.path() / "scenarios" / std::string(scenario) / "requests.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    auto v = json::parse(line);
    if (!v) throw std::runtime_error("unreadable request record: " + line);
    RecordedRequest r;
    r.method = v->find("method")->as_string();
    r.path = v->find("path")->as_string();
    r.body = v->find("body")->as_string();
    for (const auto& m : v->find("headers")->members())
      r.headers[m.key] = m.value.as_string();
    out.push_back(std::move(r));
  }
  return out;
}

const FakeAiProvider& fake_ai_provider() {
  static FakeAiProvider provider;
  return provider;
}

std::string fresh_scenario(std::string_view what) {
  // The process id separates binaries running together, the counter separates calls within one:
  // "chat" in process 42 gives chat-42-1, then chat-42-2.
  static std::atomic<int> n{0};
  return std::string(what) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++n);
}

}  // namespace zav::test
