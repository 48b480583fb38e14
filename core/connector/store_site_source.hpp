// The application's saved sites and settings for the connector: the Store behind SiteSource.
// The store's calls hold its mutex for one statement only, so they run in the calling task.
#pragma once

#include <memory>

#include "core/connector/connector_sources.hpp"

namespace zav {

class Store;

std::shared_ptr<SiteSource> store_site_source(std::shared_ptr<Store> store);

}  // namespace zav
