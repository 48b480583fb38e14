#include "core/engine/partial_files.hpp"

#include "core/async/timeout.hpp"
#include "core/engine/transfer_step.hpp"

#include <map>

namespace zav {

namespace {

// The clean-up after a user's cancel must not hang the job's end on a dead server.
constexpr auto kCleanupTimeout = std::chrono::seconds(15);

}  // namespace

std::string partial_path_of(const std::string& destination) {
  return destination + std::string(kPartSuffix);
}

Task<void> remove_partial_file(SiteConnector& connector, RemoteFsPtr local, const TransferJob& job,
                               RemoteFsPtr site_conn, RemoteFsPtr dest_conn) {
  RemoteFsPtr fs;
  std::string path;
  std::optional<std::string> connect_to;
  switch (job.direction) {
    case Direction::Upload:
      fs = std::move(site_conn);
      path = partial_path_of(job.remote_path);
      if (!fs) connect_to = job.profile_id;
      break;
    case Direction::Download:
      fs = std::move(local);
      path = partial_path_of(job.local_path);
      break;
    case Direction::Copy:
      if (!job.dest_profile_id) co_return;
      fs = std::move(dest_conn);
      path = partial_path_of(job.local_path);
      if (!fs) connect_to = job.dest_profile_id;
      break;
  }
  const bool fresh = connect_to.has_value();
  if (fresh) {
    // A connection of its own that never shows a login prompt: the user has just said stop.
    auto c = co_await with_timeout(kCleanupTimeout,
                                   connector.connect(*connect_to, SiteConnector::Prompting::Never));
    if (!c) co_return;
    fs = std::move(*c);
  }
  (void)co_await with_timeout(kCleanupTimeout, fs->remove_file(path));
  if (fresh) (void)co_await with_timeout(kCleanupTimeout, fs->close());
}

Task<void> remove_partial_files(std::shared_ptr<SiteConnector> connector, RemoteFsPtr local,
                                std::vector<TransferJob> jobs) {
  // One connection per site, not one per job: a cancelled folder may hold thousands of files.
  std::map<std::string, std::vector<std::string>> by_site;
  for (const auto& j : jobs) {
    if (j.direction == Direction::Download) {
      (void)co_await local->remove_file(partial_path_of(j.local_path));
    } else if (j.direction == Direction::Upload) {
      by_site[j.profile_id].push_back(partial_path_of(j.remote_path));
    } else if (j.dest_profile_id) {
      by_site[*j.dest_profile_id].push_back(partial_path_of(j.local_path));
    }
  }
  for (auto& [site, paths] : by_site) {
    auto c =
        co_await with_timeout(kCleanupTimeout, connector->connect(site, SiteConnector::Prompting::Never));
    if (!c) continue;
    for (const auto& p : paths)
      (void)co_await with_timeout(kCleanupTimeout, (*c)->remove_file(p));
    (void)co_await with_timeout(kCleanupTimeout, (*c)->close());
  }
}

}  // namespace zav
