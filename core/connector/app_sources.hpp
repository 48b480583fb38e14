// The application's parts behind the connector's source interfaces: the Store for saved sites and
// settings (its calls hold its mutex for one statement only, so they run in the calling task),
// `Secrets` for secret lookups (session map first, then the credential store on the blocking pool)
// and the Store's known hosts for SSH host keys (a failed lookup is a database error, logged).
#pragma once

#include <memory>

#include "core/connector/connector_sources.hpp"
#include "core/net/ssh/host_key.hpp"

namespace zav {

class Store;
class Secrets;

std::shared_ptr<SiteSource> store_site_source(std::shared_ptr<Store> store);
std::shared_ptr<SecretLookup> secrets_lookup(std::shared_ptr<Secrets> secrets);
ssh::HostKeyVerifierPtr store_known_hosts(std::shared_ptr<Store> store);

}  // namespace zav
