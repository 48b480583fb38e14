// The text forms of every record enumeration, in one place.
#include "core/store/detail/enum_text.hpp"
#include "core/store/profile.hpp"
#include "core/store/scheduled_job.hpp"
#include "core/store/settings.hpp"
#include "core/store/transfer_job.hpp"

namespace zav {
namespace {

// Only texts are given, so their position ties them to the enumerators, and a new state must be
// added at the same place in both. The texts are also stored in `transfer_jobs` and written out in
// the SQL of the job store ('queued', 'retry_wait'), so changing one means changing those
// statements and the stored rows too.
constexpr auto kJobStates =
    detail::enum_texts<JobState>("queued", "preparing", "active", "paused", "retry_wait", "verifying",
                                 "completed", "failed", "cancelled", "conflict");
constexpr auto kDirections = detail::enum_texts<Direction>("upload", "download", "copy");
constexpr auto kPolicies =
    detail::enum_texts<ConflictPolicy>("ask", "overwrite", "skip", "rename", "overwrite_if_newer");
// Follows AuthMode::Kind, which in turn follows the variant's alternatives: AuthKeyFile has index
// 1, which is Kind::KeyFile and so "key_file".
constexpr auto kAuthKinds =
    detail::enum_texts<AuthMode::Kind>("password", "key_file", "ask", "anonymous", "agent");
constexpr auto kProxyKinds = detail::enum_texts<ProxyKind>("socks5", "http");
constexpr auto kThemes = detail::enum_texts<Theme>("system", "light", "dark");
constexpr auto kProviders = detail::enum_texts<AiProvider>("anthropic", "openai_compatible");
constexpr auto kSyncDirections = detail::enum_texts<SyncDirection>("left_to_right", "right_to_left", "both");
constexpr auto kCompareBy = detail::enum_texts<CompareBy>("size_time", "size", "checksum");
constexpr auto kEvery = detail::enum_texts<Timetable::Every>("interval", "daily", "weekly");

}  // namespace

std::string_view to_text(JobState s) {
  return kJobStates.text(s);
}
std::string_view to_text(Direction d) {
  return kDirections.text(d);
}
std::string_view to_text(ConflictPolicy p) {
  return kPolicies.text(p);
}
std::string_view to_text(AuthMode::Kind k) {
  return kAuthKinds.text(k);
}
std::string_view to_text(ProxyKind k) {
  return kProxyKinds.text(k);
}
std::string_view to_text(Theme t) {
  return kThemes.text(t);
}
std::string_view to_text(AiProvider p) {
  return kProviders.text(p);
}
std::string_view to_text(SyncDirection d) {
  return kSyncDirections.text(d);
}
std::string_view to_text(CompareBy c) {
  return kCompareBy.text(c);
}
std::string_view to_text(Timetable::Every e) {
  return kEvery.text(e);
}

// An unknown text gives an empty optional, so the caller chooses the fallback.
std::optional<JobState> job_state_from_text(std::string_view text) {
  return kJobStates.parse(text);
}
std::optional<ConflictPolicy> conflict_policy_from_text(std::string_view text) {
  return kPolicies.parse(text);
}

// Cannot fail: whatever is not exactly "upload" or "copy" is a download, "Upload" and an empty
// text included. It compares with its own literals, not with kDirections, so a new direction needs
// a line here as well.
Direction direction_from_text(std::string_view text) {
  if (text == "upload") return Direction::Upload;
  if (text == "copy") return Direction::Copy;
  return Direction::Download;
}

const std::string& AuthMode::key_path() const {
  static const std::string none;
  const auto* k = std::get_if<AuthKeyFile>(this);
  return k ? k->path : none;
}

}  // namespace zav
