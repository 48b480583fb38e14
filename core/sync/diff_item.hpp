// One name of two compared folder trees (`DiffItem`): what each side holds (`Side`), how the two
// differ (`DiffStatus`) and what a synchronisation does with it (`SyncAction`), with their JSON
// form: {"rel_path","status","left","right","action"}, a side as {"is_dir","size","modified"} or
// null. `SyncPlanResult` is what carrying out a list of items answers. Plain values, no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/enum_text.hpp"
#include "core/json/record.hpp"

namespace zav {

enum class DiffStatus : std::uint8_t {
  Same,
  LeftOnly,
  RightOnly,
  LeftNewer,
  RightNewer,
  Different,
  TypeMismatch
};
template <>
struct EnumTexts<DiffStatus> {
  using S = DiffStatus;
  static constexpr std::string_view name = "DiffStatus";
  static constexpr EnumText<S> values[] = {{S::Same, "same"},
                                           {S::LeftOnly, "left_only"},
                                           {S::RightOnly, "right_only"},
                                           {S::LeftNewer, "left_newer"},
                                           {S::RightNewer, "right_newer"},
                                           {S::Different, "different"},
                                           {S::TypeMismatch, "type_mismatch"}};
};
static_assert(enum_texts_complete(DiffStatus::TypeMismatch));

enum class SyncAction : std::uint8_t { Skip, CopyRight, CopyLeft, DeleteLeft, DeleteRight };
template <>
struct EnumTexts<SyncAction> {
  using A = SyncAction;
  static constexpr std::string_view name = "SyncAction";
  static constexpr EnumText<A> values[] = {{A::Skip, "skip"},
                                           {A::CopyRight, "copy_right"},
                                           {A::CopyLeft, "copy_left"},
                                           {A::DeleteLeft, "delete_left"},
                                           {A::DeleteRight, "delete_right"}};
};
static_assert(enum_texts_complete(SyncAction::DeleteRight));

// What is known of one side of one name, as its backend listed it.
struct Side {
  bool is_dir = false;
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified;  // Unix seconds
  bool operator==(const Side&) const = default;
};

struct DiffItem {
  std::string rel_path;  // below the compared folders, "/"-joined, no leading "/"
  DiffStatus status = DiffStatus::Same;
  std::optional<Side> left;
  std::optional<Side> right;
  SyncAction action = SyncAction::Skip;
  bool operator==(const DiffItem&) const = default;
};

struct SyncPlanResult {
  std::uint64_t queued = 0;         // transfer requests handed to the engine
  std::uint64_t deleted = 0;        // deletions that succeeded
  std::vector<std::string> errors;  // "{path}: {error}", in the order tried
  // Copies left out because a transfer of the same paths had not finished yet (unattended runs
  // only; not part of the page's answer).
  std::uint64_t already_queued = 0;
  bool operator==(const SyncPlanResult&) const = default;
};

}  // namespace zav

template <>
struct zav::json::Record<zav::Side> {
  static constexpr std::string_view name = "Side";
  static auto fields() {
    using S = zav::Side;
    return std::tuple{field("is_dir", &S::is_dir), field("size", &S::size), field("modified", &S::modified)};
  }
};

template <>
struct zav::json::Record<zav::DiffItem> {
  static constexpr std::string_view name = "DiffItem";
  static auto fields() {
    using D = zav::DiffItem;
    return std::tuple{field("rel_path", &D::rel_path), field("status", &D::status), field("left", &D::left),
                      field("right", &D::right), field("action", &D::action)};
  }
};

template <>
struct zav::json::Record<zav::SyncPlanResult> {
  static constexpr std::string_view name = "SyncPlanResult";
  static auto fields() {
    using R = zav::SyncPlanResult;
    return std::tuple{field("queued", &R::queued), field("deleted", &R::deleted),
                      field("errors", &R::errors)};
  }
};
