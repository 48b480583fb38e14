// The application's Connector behind the engine's SiteConnector interface. Connections that must
// not prompt (the clean-up after a user's cancel) go through a second Connector built from the same
// parts without the prompter, so no keyboard-interactive question can reach the user then.
#pragma once

#include "core/connector/connector.hpp"
#include "core/engine/site_connector.hpp"

#include <memory>

namespace zav {

std::shared_ptr<SiteConnector> site_connector_for_jobs(const ConnectorParts& parts);

}  // namespace zav
