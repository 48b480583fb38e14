/*
 * Maps a compared item's status, the direction and the mirror flag to one proposed action through
 * a fixed table, and tells whether the right root has to exist. It only proposes: nothing is
 * copied or deleted here, and the same inputs give the same answer.
 */
#include "core/sync/actions.hpp"

namespace zav {

SyncAction choose_sync_action(DiffStatus status, SyncDirection mode, bool mirror) {
  using S = DiffStatus;
  using A = SyncAction;
  switch (mode) {
    case SyncDirection::LeftToRight:
      switch (status) {
        case S::Same:
          return A::Skip;
        case S::LeftOnly:
          return A::CopyRight;
        case S::RightOnly:
          return mirror ? A::DeleteRight : A::Skip;
        case S::LeftNewer:
          return A::CopyRight;
        case S::RightNewer:
          return mirror ? A::CopyRight : A::Skip;
        case S::Different:
          return A::CopyRight;
        case S::TypeMismatch:
          return mirror ? A::CopyRight : A::Skip;
      }
      break;
    case SyncDirection::RightToLeft:
      switch (status) {
        case S::Same:
          return A::Skip;
        case S::LeftOnly:
          return mirror ? A::DeleteLeft : A::Skip;
        case S::RightOnly:
          return A::CopyLeft;
        case S::LeftNewer:
          return mirror ? A::CopyLeft : A::Skip;
        case S::RightNewer:
          return A::CopyLeft;
        case S::Different:
          return A::CopyLeft;
        case S::TypeMismatch:
          return mirror ? A::CopyLeft : A::Skip;
      }
      break;
    // Different and TypeMismatch do not say which side should win, so both are left alone, and
    // mirror is not consulted.
    case SyncDirection::Both:
      switch (status) {
        case S::LeftOnly:
        case S::LeftNewer:
          return A::CopyRight;
        case S::RightOnly:
        case S::RightNewer:
          return A::CopyLeft;
        case S::Same:
        case S::Different:
        case S::TypeMismatch:
          return A::Skip;
      }
      break;
  }
  // Reached only with a value outside the enumerations; doing nothing is the fallback.
  return A::Skip;
}

RightRoot right_root_rule(SyncDirection mode, bool mirror) {
  return mode == SyncDirection::RightToLeft && mirror ? RightRoot::Required : RightRoot::MayBeMissing;
}

}  // namespace zav
