// The trusted SSH host keys as the page manages them: trust_host_key, list_known_hosts and
// forget_host over the store's known_hosts table (hosts lower-cased), and the note of the key each
// host last presented. trust_host_key stores only that presented key: the page cannot make the
// program trust a key no server of that host and port showed it.
// Threads: tasks on the runtime; the note has a lock of its own, held for one look-up or change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/async/task.hpp"
#include "core/store/history.hpp"
#include "desktop/commands/page_types.hpp"
#include "desktop/commands/state_params.hpp"

namespace zav::desktop {

// Notes the key of a host-key refusal (unknown or changed key) as the one its host last presented.
void note_presented_key(const CoreError& error);

struct TrustHostKeyArgs {
  std::string host;
  std::uint16_t port = 0;
  std::string algorithm;
  std::string fingerprint;
};
struct ForgetHostArgs {
  std::string host;
  std::uint16_t port = 0;
};

Task<Status> trust_host_key(AppState& state, TrustHostKeyArgs args);
Task<Result<std::vector<KnownHost>>> list_known_hosts(AppState& state);
Task<Status> forget_host(AppState& state, ForgetHostArgs args);

}  // namespace zav::desktop

template <>
struct zav::json::Record<zav::KnownHost> {
  static constexpr std::string_view name = "KnownHost";
  static auto fields() {
    using K = zav::KnownHost;
    return std::tuple{field("host", &K::host), field("port", &K::port), field("algorithm", &K::algorithm),
                      field("fingerprint", &K::fingerprint), field("added_at", &K::added_at)};
  }
};
template <>
struct zav::json::Record<zav::desktop::TrustHostKeyArgs> {
  static constexpr std::string_view name = "TrustHostKeyArgs";
  static auto fields() {
    using A = zav::desktop::TrustHostKeyArgs;
    return std::tuple{field("host", &A::host), field("port", &A::port), field("algorithm", &A::algorithm),
                      field("fingerprint", &A::fingerprint)};
  }
};
template <>
struct zav::json::Record<zav::desktop::ForgetHostArgs> {
  static constexpr std::string_view name = "ForgetHostArgs";
  static auto fields() {
    using A = zav::desktop::ForgetHostArgs;
    return std::tuple{field("host", &A::host), field("port", &A::port)};
  }
};
