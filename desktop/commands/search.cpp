/*
 * Splits a search into a short starting command and a spawned walk that reports through events.
 * search_start checks the query and opens the place before it registers anything, so a failure in
 * either is answered directly and leaves no token behind. The walk and search_cancel meet only in
 * the token map, under its mutex.
 */
#include "desktop/commands/search.hpp"

#include <mutex>
#include <utility>

#include "core/log/logger.hpp"
#include "core/text/uuid.hpp"
#include "desktop/app_state.hpp"
#include "desktop/sync/sides.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::search";

void send(const App& app, SearchEvent event) {
  (void)app.emit(kSearchEvent, json::write(event));
}

Task<void> run_search(App app, std::shared_ptr<Searches> searches, RemoteFsPtr fs, std::string id,
                      std::string root, SearchQuery query, std::optional<NameRegex> matcher,
                      CancellationToken token) {
  ZAV_LOG_INFO(kLogTarget, "search: looking in {} {}", fs->label(), root);
  // The captured references point into this coroutine's frame, which stays alive because the walk
  // is awaited here. Each event gets a copy of id, as later events need it again.
  std::function<void(SearchBatch)> on_batch = [&](SearchBatch batch) {
    send(app, SearchBatchEvent{id, std::move(batch.found), batch.folders_scanned, std::move(batch.current)});
  };
  SearchOutcome outcome = co_await search_walk(*fs, root, query, matcher, token, on_batch);
  (void)co_await fs->close();
  {
    // The lock covers the erase alone, so the mutex is not held across a co_await or while an
    // event is sent.
    std::lock_guard lock(searches->mutex);
    searches->tokens.erase(id);
  }
  SearchDoneEvent done{id, {}, std::nullopt, false};
  switch (outcome.end) {
    case SearchOutcome::End::Finished:
      done.errors = std::move(outcome.errors);
      break;
    case SearchOutcome::End::Cancelled:
      done.cancelled = true;
      break;
    case SearchOutcome::End::Failed:
      // Relies on the walk setting error whenever it ends as Failed: the optional is read without
      // a test.
      done.error = command_error_from(std::move(*outcome.error)).message;
      break;
  }
  send(app, std::move(done));
}

}  // namespace

Task<Result<std::string>> search_start(CommandContext& ctx, SearchStartArgs args) {
  ZAV_CO_TRY(std::optional<NameRegex> matcher, search_name_matcher(args.query.name));
  auto state = ctx.app.try_state<AppState>();
  auto searches = ctx.app.try_state<Searches>();
  if (!state || !searches) co_return fail(CoreError::invalid("the application is still starting"));
  ZAV_CO_TRY(RemoteFsPtr fs, co_await open_side(*state, args.place));
  std::string id = new_uuid();
  CancellationToken token;
  {
    // Registered before the spawn: a walk that ended first would erase nothing, and its token
    // would then stay in the map.
    std::lock_guard lock(searches->mutex);
    searches->tokens.insert_or_assign(id, token);
  }
  ctx.app.spawn(run_search(ctx.app, std::move(searches), std::move(fs), id, std::move(args.place.path),
                           std::move(args.query), std::move(matcher), std::move(token)));
  co_return id;
}

Result<void> search_cancel(Searches& searches, SearchCancelArgs args) {
  std::lock_guard lock(searches.mutex);
  // An id that is unknown or already finished still answers success, as a search can end before
  // the cancel arrives. The entry stays for run_search to erase.
  if (auto it = searches.tokens.find(args.id); it != searches.tokens.end()) it->second.cancel();
  return {};
}

}  // namespace zav::desktop
