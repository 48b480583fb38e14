/*
 * Adapts the application's Store and Secrets objects to the two interfaces the connector reads
 * from. Each adapter shares ownership of the object it wraps, so that object lives at least as
 * long as the adapter the connector holds.
 */
#include "core/connector/app_sources.hpp"

#include "core/secrets/secrets.hpp"
#include "core/store/store.hpp"

namespace zav {
namespace {

class StoreSiteSource final : public SiteSource {
 public:
  explicit StoreSiteSource(std::shared_ptr<Store> store) : store_(std::move(store)) {}
  Task<Result<Profile>> get_profile(std::string id) override { co_return store_->get_profile(id); }
  Task<Result<Settings>> load_settings() override { co_return store_->load_settings(); }

 private:
  std::shared_ptr<Store> store_;
};

// Suspends the connecting task until the lookup answers, and passes its result on unchanged,
// including the case of no stored secret.
class SecretsLookup final : public SecretLookup {
 public:
  explicit SecretsLookup(std::shared_ptr<Secrets> secrets) : secrets_(std::move(secrets)) {}
  Task<Result<std::optional<std::string>>> get(std::string key) override {
    co_return co_await secrets_->get_async(std::move(key));
  }

 private:
  std::shared_ptr<Secrets> secrets_;
};

}  // namespace

std::shared_ptr<SiteSource> store_site_source(std::shared_ptr<Store> store) {
  return std::make_shared<StoreSiteSource>(std::move(store));
}

std::shared_ptr<SecretLookup> secrets_lookup(std::shared_ptr<Secrets> secrets) {
  return std::make_shared<SecretsLookup>(std::move(secrets));
}

}  // namespace zav
