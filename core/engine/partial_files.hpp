// The staged files (".zavpart") a stopped job leaves beside its destination, and their removal
// after a user's cancel. The removal never shows a login prompt (the user has just said stop) and
// gives up on a server that does not answer.
#pragma once

#include "core/async/task.hpp"
#include "core/engine/site_connector.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/store/transfer_job.hpp"

#include <memory>
#include <string>
#include <vector>

namespace zav {

// The name of the staged file beside a destination.
std::string partial_path_of(const std::string& destination);

// One job's staged file, over the job's own connection when it has one (`site_conn` for an upload,
// `dest_conn` for a copy), else over a new one. Never fails.
Task<void> remove_partial_file(SiteConnector& connector, RemoteFsPtr local, const TransferJob& job,
                               RemoteFsPtr site_conn, RemoteFsPtr dest_conn);
// The staged files of many jobs, one connection per site. Never fails.
Task<void> remove_partial_files(std::shared_ptr<SiteConnector> connector, RemoteFsPtr local,
                                std::vector<TransferJob> jobs);

}  // namespace zav
