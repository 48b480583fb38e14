// The keys the scheduler and the pool compare jobs and connections by. Pure functions.
#pragma once

#include "core/store/profile.hpp"
#include "core/store/transfer_job.hpp"

#include <string>
#include <vector>

namespace zav {

// The saved-site ids a job holds a per-server slot on: its site, then a copy's destination site.
std::vector<std::string> server_keys(const TransferJob& job);

// What a file job writes: the destination site (or this computer) and path. Two running jobs never
// share one, so two transfers cannot write the same file at once. Empty for a folder job.
std::string destination_key(const TransferJob& job);

// "Sftp|host|22|user|None", then after a NUL each further setting the connection is made with (a
// login other than a password, proxy, jump host, region, managed): an edited site gets a new
// connection.
std::string connection_key(const Profile& site);

// The job's name in log lines: the last non-empty piece of its source path split on "/" and "\",
// or the whole path when there is none ("/" stays "/").
std::string job_display_name(const TransferJob& job);

}  // namespace zav
