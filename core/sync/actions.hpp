// The one rule that proposes what a synchronisation does with a compared item, from its status,
// the direction and the mirror flag. Used by the compare command and by scheduled runs alike.
// Pure; no state.
#pragma once

#include "core/store/scheduled_job.hpp"
#include "core/sync/compare.hpp"
#include "core/sync/diff_item.hpp"

namespace zav {

// One way without mirror: copy what is missing, newer or different on the target, leave the rest.
// One way with mirror: everything not "same" comes from the source; what the source lacks goes.
// "both" (mirror ignored): each side gets what is missing or newer; never deletes.
SyncAction choose_sync_action(DiffStatus status, SyncDirection mode, bool mirror);

// The right root must exist when it is the source of a mirror: an absent right tree would
// otherwise turn every left entry into a deletion.
RightRoot right_root_rule(SyncDirection mode, bool mirror);

}  // namespace zav
