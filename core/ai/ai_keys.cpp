/*
 * Chooses the API key for a request and reports which connections changed address.
 * load_bound_ai_key checks the address first and only then hands over to load_ai_key, which does
 * the lookup in Secrets. Both take Secrets by reference, so it must outlive the awaited task.
 */
#include "core/ai/ai_keys.hpp"

#include "core/ai/ai_http.hpp"
#include "core/text/unicode.hpp"

namespace zav {
namespace {

const AiConnection* first_with_id(const std::vector<AiConnection>& list, std::string_view id) {
  for (const AiConnection& c : list)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace

Task<Result<std::optional<std::string>>> load_ai_key(Secrets& secrets, std::string id,
                                                     std::optional<std::string> given) {
  if (given && !text::is_blank(*given))
    co_return std::optional<std::string>(text::trim_unicode_space(*given));
  const std::string entry = ai_secret_key(id);
  if (auto remembered = secrets.session_get(entry)) co_return remembered;
  co_return co_await secrets.stored_async(entry);
}

Task<Result<std::optional<std::string>>> load_bound_ai_key(Secrets& secrets, const Settings& saved,
                                                           AiConnection connection,
                                                           std::optional<std::string> given) {
  if (given && !text::is_blank(*given))
    co_return std::optional<std::string>(text::trim_unicode_space(*given));
  const AiConnection* stored = first_with_id(saved.aiConnections, connection.id);
  // Both sides are trimmed, so "host/v1/" still matches a saved "host/v1". A mismatch or an
  // unknown id is a success holding no key, not an error.
  if (!stored || trim_base_url(stored->baseUrl) != trim_base_url(connection.baseUrl))
    co_return std::optional<std::string>();
  co_return co_await load_ai_key(secrets, std::move(connection.id), std::nullopt);
}

std::vector<std::string> ai_addresses_changed(const std::vector<AiConnection>& before,
                                              const std::vector<AiConnection>& after) {
  std::vector<std::string> ids;
  for (const AiConnection& now : after) {
    // Comparing addresses of elements skips later duplicates: in ids a, b, a the third entry is
    // not the first "a", so an id is reported at most once.
    if (first_with_id(after, now.id) != &now) continue;
    const AiConnection* was = first_with_id(before, now.id);
    if (was && trim_base_url(was->baseUrl) != trim_base_url(now.baseUrl)) ids.push_back(now.id);
  }
  return ids;
}

}  // namespace zav
