// Pure helpers on path texts and two small general ones (the clock in Unix seconds, Base64).
// Remote paths are always "/"-separated; local names follow Linux rules. Nothing here touches a
// file system, a network or shared state; every function is safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace zav {

// The absolute normal form of a remote path from the page: "/" in front, empty pieces and "." dropped,
// ".." removes the piece before it (nothing at the root). Never empty, never ending in "/" except "/".
// A NUL character fails with Path "path contains a NUL byte"; then `check_exact_path`. A backslash is
// an ordinary character.
Result<std::string> normalize_remote_path(std::string_view path);

// The check every path from the page passes (normalize_remote_path and require_absolute_path run
// it): a path holding U+FFFD stands for a name whose bytes are not UTF-8 (listings show such
// names lossily) or can't be told from one, so acting on it could reach another file. Fails with
// CoreError::Path "{} holds a name that is not valid UTF-8 text (shown with U+FFFD) and can't be
// used here".
Status check_exact_path(std::string_view path);

// The folder that holds a remote path; "/" for a top-level item, for "/" and for a bare name.
std::string remote_parent(std::string_view path);

// The last component of a path, trailing "/" ignored; empty for "/" and for the empty text.
std::string file_name_of(std::string_view path);

// The part of path below base, leading "/" removed; none when path is not below base at a folder
// boundary or is base itself. An empty base stands for the root.
std::optional<std::string> relative_to_base(std::string_view base, std::string_view path);

// Whether a name listed by a server may become one component of a local path: "", "." and ".." are
// refused ("unsafe entry name {}"), so are names holding "/" or NUL ("entry name contains a
// separator: {}"); {} is the name quoted with escapes. Fails with CoreError::Path.
Status check_entry_name(std::string_view name);

// The check every command runs on a path of this computer before it touches the disk: POSIX
// rules, so the path must begin with "/", and `check_exact_path`. Fails with CoreError::Path "{} is not an
// absolute path" (the path as given; its CommandError is "PATH_INVALID", not retryable). Looks at no file
// system.
Status require_absolute_path(std::string_view path);

// Whole seconds since the Unix epoch (UTC), fractions dropped.
std::int64_t unix_now();

// RFC 4648 Base64, standard alphabet, "=" padding, no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);
// The same alphabet and padding, strictly (no white space, no missing "="); none for other text.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace zav
