// Host names and host-key texts as the known-hosts check handles them: the lookup key of any text
// (invalid UTF-8 included) and the verdict over stored rows read from the input, one
// "algorithm fingerprint" pair per line after the first (the host).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/net/ssh/host_key.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zav;
  auto text = fuzz::text_of(data, size);
  auto line_end = text.find('\n');
  auto host = text.substr(0, line_end);
  auto key = ssh::known_host_key(host);
  fuzz::check(ssh::known_host_key(key) == key, "the lookup key of a lookup key differs");

  std::vector<KnownHost> rows;
  std::string_view rest = line_end == std::string_view::npos ? std::string_view{} : text.substr(line_end + 1);
  while (!rest.empty() && rows.size() < 64) {
    auto end = rest.find('\n');
    auto line = rest.substr(0, end);
    auto space = line.find(' ');
    KnownHost row;
    row.host = key;
    row.algorithm = std::string(line.substr(0, space));
    if (space != std::string_view::npos) row.fingerprint = std::string(line.substr(space + 1));
    rows.push_back(std::move(row));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  if (rows.empty()) return 0;
  const auto& probe = rows.back();
  auto verdict = ssh::decide_host_key(std::span<const KnownHost>(rows.data(), rows.size() - 1),
                                      probe.algorithm, probe.fingerprint);
  bool same = false, other = false;
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    if (rows[i].algorithm != probe.algorithm) continue;
    (rows[i].fingerprint == probe.fingerprint ? same : other) = true;
  }
  using K = ssh::HostKeyStatus::Kind;
  fuzz::check(verdict.kind == (same    ? K::Trusted
                               : other ? K::Changed
                                       : K::Unknown),
              "wrong host-key verdict");
  return 0;
}
