// Limits the tree walks (remove_all, attribute changes) share: how deep they descend, and which
// listed children they accept as lying inside the folder being walked.
#pragma once

#include <cstddef>
#include <string_view>

namespace zav {

// Deeper than this the walk refuses instead of recursing further.
inline constexpr std::size_t kTreeDepthLimit = 256;

// True when `child` names one entry directly inside `folder` ("/"-separated paths): the folder,
// "/", then one name that is not empty, ".", ".." and holds no "/" (a single trailing "/" allowed).
bool is_direct_child(std::string_view folder, std::string_view child);

}  // namespace zav
