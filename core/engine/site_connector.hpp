// What the engine needs of the site connector: a connected backend for a saved site's id. The
// application hands the engine its Connector behind this interface; tests hand a fake.
// Prompting::Never asks for a connection that must not show the user a login prompt (the engine's
// own clean-up after a cancel): a site that would need one fails instead.
// Threads: connect may be called from any task, several at once.
#pragma once

#include "core/async/task.hpp"
#include "core/error.hpp"
#include "core/fs/remote_fs.hpp"

#include <string>

namespace zav {

class SiteConnector {
 public:
  enum class Prompting { Allowed, Never };
  virtual ~SiteConnector() = default;
  // Loads the site by id and connects; a missing site fails with CoreError::NotFound "profile {}".
  virtual Task<Result<RemoteFsPtr>> connect(std::string site_id, Prompting prompting) = 0;
};

}  // namespace zav
