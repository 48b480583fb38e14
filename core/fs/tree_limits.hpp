// Limits the tree walks (remove_all, attribute changes, folder transfers) share: how deep they
// descend, how many entries they take, and which listed children they accept as lying inside the
// folder being walked.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/error.hpp"
#include "core/fs/entry.hpp"

namespace zav {

// Deeper than this the walk refuses instead of recursing further.
inline constexpr std::size_t kTreeDepthLimit = 256;
// Most entries one listing may hold, and one folder transfer's walk in all: a hostile server can
// send an endless listing or an endless tree, and each entry costs memory and a queued row.
inline constexpr std::size_t kListingEntryLimit = 1'000'000;
inline constexpr std::size_t kWalkEntryLimit = 2'000'000;

// True when `child` names one entry directly inside `folder` ("/"-separated paths): the folder,
// "/", then one name that is not empty, ".", ".." and holds no "/" (a single trailing "/" allowed).
bool is_direct_child(std::string_view folder, std::string_view child);

// What every walk checks of each listed child before it acts on any of them: it lies directly
// inside the folder ("{} is not inside {}"), and its name is its own, not a lossy stand-in that
// could reach another file ("{} has a name that is not valid UTF-8 text and can't be reached").
// CoreError::Path.
Status check_walk_child(std::string_view folder, const Entry& child);

}  // namespace zav
