/*
 * Judges a server's host key against the stored ones and orders the algorithms for the key
 * exchange. decide_host_key turns rows already narrowed to one host and port into a verdict, while
 * check_host_key asks a verifier for such a verdict and translates it into success or a host-key
 * error. Putting stored types first in the exchange makes it likelier that the server presents a
 * key that can be compared at all.
 */
#include "core/net/ssh/host_key.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/text/unicode.hpp"

namespace zav::ssh {

HostKeyStatus decide_host_key(std::span<const KnownHost> rows, std::string_view algorithm,
                              std::string_view fingerprint) {
  // The exact match is searched through all rows first, so that an earlier row with the same
  // algorithm but another fingerprint cannot hide it behind a Changed verdict.
  for (const auto& r : rows)
    if (r.algorithm == algorithm && r.fingerprint == fingerprint)
      return {HostKeyStatus::Kind::Trusted, {}, {}};
  for (const auto& r : rows)
    if (r.algorithm == algorithm) return {HostKeyStatus::Kind::Changed, r.fingerprint, {}};
  // Reached only when no row has this algorithm; with no rows at all the list stays empty.
  HostKeyStatus unknown;
  for (const auto& r : rows)
    if (std::find(unknown.other_algorithms.begin(), unknown.other_algorithms.end(), r.algorithm) ==
        unknown.other_algorithms.end())
      unknown.other_algorithms.push_back(r.algorithm);
  return unknown;
}

std::string preferred_host_key_algorithms(const std::vector<std::string>& stored) {
  if (stored.empty()) return {};
  // libssh's usual order, without SHA-1 "ssh-rsa" signatures; an RSA key signs as rsa-sha2-*.
  constexpr std::string_view kUsual[] = {"ssh-ed25519",         "ecdsa-sha2-nistp521", "ecdsa-sha2-nistp384",
                                         "ecdsa-sha2-nistp256", "rsa-sha2-512",        "rsa-sha2-256"};
  std::vector<std::string> order;
  // A name keeps the place where it was first added, so the later pass over kUsual only fills in
  // what is missing.
  auto add = [&](std::string_view name) {
    if (std::find(order.begin(), order.end(), name) == order.end()) order.emplace_back(name);
  };
  for (const auto& type : stored) {
    if (type == "ssh-rsa") {
      add("rsa-sha2-512");
      add("rsa-sha2-256");
    } else if (std::find(std::begin(kUsual), std::end(kUsual), type) != std::end(kUsual)) {
      // Stored types outside kUsual are dropped and never offered.
      add(type);
    }
  }
  // The other usual types still follow, so a server that no longer has the stored type can
  // negotiate. Stored "ssh-rsa" gives "rsa-sha2-512,rsa-sha2-256,ssh-ed25519,…".
  for (auto name : kUsual)
    add(name);
  std::string out;
  for (const auto& name : order)
    out += (out.empty() ? "" : ",") + name;
  return out;
}

std::string known_host_key(std::string_view host) {
  return text::unicode_lower(host);
}

Status check_host_key(HostKeyVerifier& verifier, std::string_view host, std::uint16_t port,
                      const HostKeyInfo& key) {
  // A failed lookup returns here with its own error, before any verdict on the key.
  ZAV_TRY(auto status, verifier.verify_known_host(host, port, key.algorithm, key.fingerprint));
  std::string where = fmt::format("{}:{}", host, port);
  switch (status.kind) {
    case HostKeyStatus::Kind::Trusted:
      return {};
    case HostKeyStatus::Kind::Unknown: {
      CoreError e = CoreError::host_key_unknown(where, key.algorithm, key.fingerprint);
      if (!status.other_algorithms.empty()) {
        std::string types;
        for (const auto& t : status.other_algorithms)
          types += (types.empty() ? "" : ", ") + t;
        e.detail = fmt::format(
            "keys of other types are known for this host ({}): the server may have replaced its keys, or "
            "someone may be intercepting the connection",
            types);
      }
      return fail(std::move(e));
    }
    case HostKeyStatus::Kind::Changed: {
      // The presented key's algorithm goes with the refusal: it is the only one that key may be
      // trusted under.
      CoreError e = CoreError::host_key_mismatch(where, status.stored_fingerprint, key.fingerprint);
      e.algorithm = key.algorithm;
      return fail(std::move(e));
    }
  }
  return {};
}

}  // namespace zav::ssh
