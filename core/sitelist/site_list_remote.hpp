// The site-list file on a site: read it whole, and put a new copy in place so that the path never
// goes missing and never holds a torn file. Backend-blind: the one branch is on `features()`.
//
// Writing: the bytes go to "<path>.zavpart" beside it (folders made first), then take the path's
// place: in one step where the backend replaces (`replace`, or a `rename` that replaces); where a
// rename refuses a taken name, the old file is first renamed aside to "<path>.zavold", the new one
// renamed in, and only then is the aside copy removed (put back should the new one not go in).
// Reading: the path, or the aside copy when only that is there (a run that ended between its two
// renames). Threads: coroutines on the caller's task, one backend call at a time. Errors: the
// backend's own, unchanged; a failed write leaves the earlier file readable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.hpp"
#include "core/fs/remote_fs.hpp"

namespace zav {

std::string site_list_staging_path(const std::string& path);  // path + ".zavpart"
std::string site_list_aside_path(const std::string& path);    // path + ".zavold"

// None when neither the path nor its aside copy is there.
Task<Result<std::optional<Bytes>>> read_site_list_bytes(RemoteFs& fs, std::string path);
Task<Status> write_site_list_bytes(RemoteFs& fs, std::string path, Bytes bytes);

}  // namespace zav
