/*
 * Keeps the last key each host and port presented in a refused connection, and lets trust_host_key
 * store a key only if it equals that note. The notes live in memory behind their own mutex, so
 * after a restart a host must present its key again. Hosts are lower-cased on noting, trusting and
 * forgetting, so letter case cannot split one host into two.
 */
#include "desktop/commands/known_hosts.hpp"

#include <charconv>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "core/log/logger.hpp"
#include "core/paths.hpp"
#include "core/store/store.hpp"
#include "core/text/unicode.hpp"
#include "desktop/app_state.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::commands";

struct PresentedKey {
  std::string algorithm;  // empty when the refusal did not name it: then no algorithm is trusted
  std::string fingerprint;
};

struct PresentedKeys {
  std::mutex mutex;
  std::map<std::pair<std::string, std::uint16_t>, PresentedKey> keys;
};

PresentedKeys& presented() {
  static PresentedKeys table;
  return table;
}

}  // namespace

void note_presented_key(const CoreError& e) {
  if (!e.is(CoreError::Kind::HostKeyUnknown) && !e.is(CoreError::Kind::HostKeyMismatch)) return;
  // The refusal names the server as "host:port".
  const auto colon = e.host.rfind(':');
  // Splitting at the last colon keeps those of an IPv6 host: "::1:22" gives "::1" and port 22.
  if (colon == std::string::npos) return;
  std::uint16_t port = 0;
  const char* end = e.host.data() + e.host.size();
  auto parsed = std::from_chars(e.host.data() + colon + 1, end, port);
  // "22x" leaves text over and "70000" overflows 16 bits; either way an earlier note stays.
  if (parsed.ec != std::errc{} || parsed.ptr != end) return;
  // For a changed key, the one to note is the key the server offered now, held in actual.
  PresentedKey key{e.algorithm, e.is(CoreError::Kind::HostKeyUnknown) ? e.fingerprint : e.actual};
  auto& table = presented();
  std::lock_guard lock(table.mutex);
  // A later refusal replaces the earlier note.
  table.keys[{text::unicode_lower(e.host.substr(0, colon)), port}] = std::move(key);
}

Task<Status> trust_host_key(AppState& state, TrustHostKeyArgs args) {
  std::string host = text::unicode_lower(args.host);
  {
    auto& table = presented();
    std::lock_guard lock(table.mutex);
    auto it = table.keys.find({host, args.port});
    const bool shown = it != table.keys.end() && it->second.fingerprint == args.fingerprint &&
                       !it->second.algorithm.empty() && it->second.algorithm == args.algorithm;
    if (!shown)
      co_return fail(CoreError::invalid(fmt::format(
          "{}:{} has not presented that key; connect again to see the key it offers", args.host, args.port)));
  }
  // The note's lock is already released here, so the store write does not hold up other
  // connections' notes.
  ZAV_CO_TRY_VOID(
      state.store->trust_host_key({host, args.port, args.algorithm, args.fingerprint, unix_now()}));
  ZAV_LOG_INFO(kLogTarget, "host key: trusted {} {} for {}:{}", args.algorithm, args.fingerprint, args.host,
               args.port);
  co_return Status{};
}

Task<Result<std::vector<KnownHost>>> list_known_hosts(AppState& state) {
  co_return state.store->list_known_hosts();
}

Task<Status> forget_host(AppState& state, ForgetHostArgs args) {
  co_return state.store->forget_host(text::unicode_lower(args.host), args.port);
}

}  // namespace zav::desktop
