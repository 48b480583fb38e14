// The name log lines and messages give a job: the last non-empty component of its source path
// (the local path of an upload, the remote path of a download or copy), "/" and "\" both
// separating; the whole path when no component is left ("/", ""). Pure function.
#pragma once

#include "core/store/transfer_job.hpp"

#include <string>

namespace zav {

std::string job_display_name(const TransferJob& job);

}  // namespace zav
