/*
 * Adapts the store's direct calls to the connector's task interface, each task finishing without
 * suspending once it runs.
 */
#include "core/connector/store_site_source.hpp"

#include "core/store/store.hpp"

namespace zav {
namespace {

class StoreSiteSource final : public SiteSource {
 public:
  explicit StoreSiteSource(std::shared_ptr<Store> store) : store_(std::move(store)) {}
  // The id is taken by value because the coroutine's frame must own it: the caller's string may be
  // gone before the task runs.
  Task<Result<Profile>> get_profile(std::string id) override { co_return store_->get_profile(id); }
  Task<Result<Settings>> load_settings() override { co_return store_->load_settings(); }

 private:
  std::shared_ptr<Store> store_;
};

}  // namespace

std::shared_ptr<SiteSource> store_site_source(std::shared_ptr<Store> store) {
  return std::make_shared<StoreSiteSource>(std::move(store));
}

}  // namespace zav
