/*
 * Opens, compares and closes the two folders of a comparison or synchronisation. open_sides checks
 * both paths before connecting, and then either hands over two open connections, which the caller
 * must close, or leaves none open. compare_endpoints goes the whole way itself: open, compare,
 * close, then a proposed action for each item, without carrying any out.
 */
#include "desktop/sync/sides.hpp"

#include <fmt/format.h>

#include "core/async/cancel.hpp"
#include "core/connector/connector.hpp"
#include "core/fs/local/local_fs.hpp"
#include "core/log/logger.hpp"
#include "core/paths.hpp"
#include "core/sync/actions.hpp"
#include "core/sync/compare.hpp"
#include "core/text/unicode.hpp"
#include "desktop/app_state.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::sync";

}  // namespace

Status check_endpoint(const Endpoint& side, std::string_view which) {
  // Tested first so that a folder of nothing but spaces gets a message naming the side instead of
  // the one for relative paths.
  if (text::is_blank(side.path))
    return fail(CoreError::path(fmt::format("no folder given for the {} side", which)));
  return require_absolute_path(side.path);
}

Task<Result<RemoteFsPtr>> open_side(AppState& state, const Endpoint& side) {
  if (!side.profile_id) co_return RemoteFsPtr(LocalFs::make());
  co_return co_await state.connector->connect(*side.profile_id);
}

// The handles are taken by value, so both connections stay alive while the closes are awaited. An
// empty handle is skipped.
Task<void> close_side(RemoteFsPtr left, RemoteFsPtr right) {
  if (left) (void)co_await left->close();
  if (right) (void)co_await right->close();
}

Task<Result<OpenSides>> open_sides(AppState& state, const Endpoint& left, const Endpoint& right) {
  ZAV_CO_TRY_VOID(check_endpoint(left, "left"));
  ZAV_CO_TRY_VOID(check_endpoint(right, "right"));
  ZAV_CO_TRY(RemoteFsPtr l, co_await open_side(state, left));
  auto r = co_await open_side(state, right);
  // The left side is already open and the caller will get no handle to it, so it has to be closed
  // here.
  if (!r) {
    (void)co_await l->close();
    co_return fail(std::move(r.error()));
  }
  co_return OpenSides{std::move(l), std::move(*r)};
}

Task<Result<std::vector<DiffItem>>> compare_endpoints(AppState& state, Endpoint left, Endpoint right,
                                                      CompareOptions options, SyncDirection mode,
                                                      bool mirror) {
  ZAV_CO_TRY(OpenSides sides, co_await open_sides(state, left, right));
  ZAV_LOG_INFO(kLogTarget, "compare: {} {} with {} {}", sides.left->label(), left.path, sides.right->label(),
               right.path);
  // A named token that nothing here cancels, so a comparison runs to its end or its own error.
  CancellationToken never_cancelled;
  const RightRoot rule = right_root_rule(mode, mirror);
  auto items = co_await compare_trees(sides.left, left.path, sides.right, right.path, std::move(options),
                                      never_cancelled, rule);
  // Closing comes before the result is examined, so a failed comparison leaves no connection open
  // either.
  co_await close_side(sides.left, sides.right);
  if (!items) co_return fail(std::move(items.error()));
  // The action follows from the item's status, the direction and the mirror flag alone, so no
  // connection is needed any more.
  for (auto& item : *items)
    item.action = choose_sync_action(item.status, mode, mirror);
  co_return std::move(*items);
}

}  // namespace zav::desktop
