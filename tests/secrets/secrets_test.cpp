// The secret lookup: the session map in front of the store, and the store called on the blocking
// pool without the map's lock held.
#include <gtest/gtest.h>

#include "core/async/block_on.hpp"
#include "core/async/runtime.hpp"
#include "core/secrets/memory_secret_store.hpp"
#include "core/secrets/secrets.hpp"

namespace zav {
namespace {

// Checks which of two places answers for a secret: the session map that remember fills, or the
// SecretStore behind it. A get tries the map first and falls back to the store, while session_get
// and stored_async each ask just one of the two. The fixture shares its store with the Secrets
// object, so a test can plant entries and failures underneath it.
class SecretsTest : public ::testing::Test {
 protected:
  std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
  Secrets secrets{store};
  using Found = Result<std::optional<std::string>>;
};

TEST_F(SecretsTest, ARememberedSecretComesBeforeTheStoredOne) {
  ASSERT_TRUE(store->set("profile:a", "stored"));
  EXPECT_EQ(secrets.get("profile:a"), Found("stored"));
  secrets.remember("profile:a", "typed");
  EXPECT_EQ(secrets.get("profile:a"), Found("typed"));
  secrets.remember("profile:a", "typed again");
  EXPECT_EQ(secrets.session_get("profile:a"), "typed again");
  // The presence test ignores the session map.
  EXPECT_EQ(secrets.store().get("profile:a"), Found("stored"));
  // Forgetting clears only the session entry, so the stored value shows through again. An unknown
  // key does nothing.
  secrets.forget("profile:a");
  secrets.forget("never-remembered");
  EXPECT_EQ(secrets.get("profile:a"), Found("stored"));
}

TEST_F(SecretsTest, NeitherRememberedNorStoredIsNone) {
  EXPECT_EQ(secrets.get("jump:x"), Found(std::nullopt));
  EXPECT_EQ(secrets.session_get("jump:x"), std::nullopt);
}

TEST_F(SecretsTest, AStoreFailureIsPassedOnButARememberedSecretNeedsNoStore) {
  store->fail_next(1, "the keyring is locked");
  auto r = secrets.get("proxy:x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::secret("the keyring is locked"));
  EXPECT_EQ(r.error().message(), "secret store error: the keyring is locked");
  secrets.remember("proxy:x", "pw");
  // The failure is armed again, so this get can succeed only if it never reaches the store.
  store->fail_next(1);
  EXPECT_EQ(secrets.get("proxy:x"), Found("pw"));
}

TEST_F(SecretsTest, AsyncFormsRunTheStoreOnTheBlockingPool) {
  Runtime rt(2, 2);
  EXPECT_TRUE(block_on(rt.executor(), secrets.set_async("ai:c", "key-1")));
  EXPECT_EQ(block_on(rt.executor(), secrets.get_async("ai:c")), Found("key-1"));
  secrets.remember("ai:c", "typed");
  EXPECT_EQ(block_on(rt.executor(), secrets.get_async("ai:c")), Found("typed"));
  // The remembered value hides the stored one from get_async but not from stored_async.
  EXPECT_EQ(block_on(rt.executor(), secrets.stored_async("ai:c")), Found("key-1"));
  EXPECT_TRUE(block_on(rt.executor(), secrets.remove_async("ai:c")));
  EXPECT_EQ(block_on(rt.executor(), secrets.stored_async("ai:c")), Found(std::nullopt));
  // One character more than the 1280 the libsecret store test accepts; the in-memory store refuses
  // it too.
  auto too_long = block_on(rt.executor(), secrets.set_async("ai:c", std::string(1281, 'x')));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().kind, CoreError::Kind::Secret);
}

// A store that calls back into the lookup: it would deadlock if the map's lock were held around it.
class ReentrantStore final : public SecretStore {
 public:
  // Set after construction, because Secrets needs the store first. It must be set before the first
  // get, and it is a plain pointer since Secrets already holds the store.
  Secrets* secrets = nullptr;
  Result<std::optional<std::string>> get(std::string_view key) override {
    secrets->remember("seen", key);
    return std::optional<std::string>();
  }
  Status set(std::string_view, std::string_view) override { return {}; }
  Status remove(std::string_view) override { return {}; }
};

TEST(SecretsLocking, TheStoreIsNeverCalledWithTheMapLocked) {
  auto store = std::make_shared<ReentrantStore>();
  Secrets secrets(store);
  store->secrets = &secrets;
  // That this call returns at all is the main check; the next line proves that the store really
  // called back.
  EXPECT_EQ(secrets.get("profile:z"), Result<std::optional<std::string>>(std::nullopt));
  EXPECT_EQ(secrets.session_get("seen"), "profile:z");
}

}  // namespace
}  // namespace zav
