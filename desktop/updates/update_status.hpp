// UpdateStatus: what the updater is doing, as the page reads it (update_status, the event
// "update-status"): an object tagged by "state":
//   "off" | "checking" | "up_to_date" {checked_at} | "downloading" {version, downloaded, total|null}
//   | "installed" {version, notes|null} | "failed" {message, checked_at}     (times: Unix seconds)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/json/json.hpp"

namespace zav::desktop {

// First alternative of the variant, so a default-constructed UpdateStatus is "off".
struct UpdateOff {
  bool operator==(const UpdateOff&) const = default;
};
struct UpdateChecking {
  bool operator==(const UpdateChecking&) const = default;
};
struct UpdateUpToDate {
  std::int64_t checked_at = 0;
  bool operator==(const UpdateUpToDate&) const = default;
};
// Each report is a whole status and not a step, so a page that missed some can go by the latest
// alone.
struct UpdateDownloading {
  std::string version;
  std::uint64_t downloaded = 0;
  // Empty while the full size is unknown, so a percentage needs a test first.
  std::optional<std::uint64_t> total;
  bool operator==(const UpdateDownloading&) const = default;
};
struct UpdateInstalled {
  std::string version;
  std::optional<std::string> notes;
  bool operator==(const UpdateInstalled&) const = default;
};
struct UpdateFailed {
  // Text for people: an error's detail or message, or the sentence check_locked builds when the
  // install fails.
  std::string message;
  std::int64_t checked_at = 0;
  bool operator==(const UpdateFailed&) const = default;
};

using UpdateStatus =
    std::variant<UpdateOff, UpdateChecking, UpdateUpToDate, UpdateDownloading, UpdateInstalled, UpdateFailed>;

}  // namespace zav::desktop

// Maps each alternative to its tag and fields: UpdateDownloading{"1.2.0", 500, nullopt} is written
// with "state" as "downloading", "version" as "1.2.0", "downloaded" as 500 and "total" as null. It
// stands at global scope because a specialization must be declared in a namespace that encloses
// the template.
template <>
struct zav::json::Tagged<zav::desktop::UpdateStatus> {
  static constexpr std::string_view name = "UpdateStatus", tag = "state";
  static auto alternatives() {
    using namespace zav::desktop;
    // These strings are what the page reads, so renaming one breaks it even though the C++ still
    // compiles. A new alternative of the variant needs its entry here too.
    return std::tuple{
        alternative<UpdateOff>("off", "UpdateOff"),
        alternative<UpdateChecking>("checking", "UpdateChecking"),
        alternative<UpdateUpToDate>("up_to_date", "UpdateUpToDate",
                                    field("checked_at", &UpdateUpToDate::checked_at)),
        alternative<UpdateDownloading>(
            "downloading", "UpdateDownloading", field("version", &UpdateDownloading::version),
            field("downloaded", &UpdateDownloading::downloaded), field("total", &UpdateDownloading::total)),
        alternative<UpdateInstalled>("installed", "UpdateInstalled",
                                     field("version", &UpdateInstalled::version),
                                     field("notes", &UpdateInstalled::notes)),
        alternative<UpdateFailed>("failed", "UpdateFailed", field("message", &UpdateFailed::message),
                                  field("checked_at", &UpdateFailed::checked_at))};
  }
};
