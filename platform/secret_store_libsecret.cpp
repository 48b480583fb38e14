/*
 * Keeps secrets in the desktop's secret service through libsecret's blocking calls. Every entry is
 * filed under two attributes, the fixed service name and the caller's key, and get, set and remove
 * must pass the same pair to reach the same entry. Each checks its key through c_key first, then
 * holds the mutex during the libsecret call, so calls on one store run one at a time.
 */
#include "platform/secret_store_libsecret.hpp"

#include <libsecret/secret.h>

#include <fmt/format.h>

namespace zav::platform {
namespace {

// With SECRET_SCHEMA_NONE the schema name takes part in matching, so renaming it would leave
// entries already stored unfound. The null name ends the attribute list.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.zavcourier.desktop",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
  };
  return &s;
}

// The one place where libsecret's errors become CoreError.
CoreError secret_error(GError* error, std::string_view what) {
  std::string text = error && error->message ? error->message : fmt::format("could not {} the secret", what);
  if (error) g_error_free(error);
  return CoreError::secret(std::move(text));
}

// Attribute values are C strings: a key with a NUL byte cannot be filed faithfully.
Result<std::string> c_key(std::string_view key) {
  if (key.find('\0') != std::string_view::npos)
    return fail(CoreError::secret("the key contains a NUL character"));
  return std::string(key);
}

}  // namespace

Result<std::optional<std::string>> LibsecretStore::get(std::string_view key) {
  ZAV_TRY(std::string k, c_key(key));
  std::lock_guard lock(mutex_);
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service",
                                                          kSecretService.data(), "key", k.c_str(), nullptr);
  if (error) {
    if (value) secret_value_unref(value);
    return fail(secret_error(error, "read"));
  }
  // No value and no error means that no such entry exists, which is a success with an empty
  // optional.
  if (!value) return std::optional<std::string>();
  gsize len = 0;
  const gchar* data = secret_value_get(value, &len);
  // Built with an explicit length, so NUL bytes inside a secret survive; the copy must be made
  // before the unref releases the data.
  std::optional<std::string> out(std::in_place, data, len);
  secret_value_unref(value);
  return out;
}

Status LibsecretStore::set(std::string_view key, std::string_view secret) {
  ZAV_TRY_VOID(check_secret_entry(key, secret));
  ZAV_TRY(std::string k, c_key(key));
  std::string label = fmt::format("{}.{}", key, kSecretService.data());
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  std::lock_guard lock(mutex_);
  GError* error = nullptr;
  gboolean ok =
      secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr,
                                        &error, "service", kSecretService.data(), "key", k.c_str(), nullptr);
  secret_value_unref(value);
  if (!ok || error) return fail(secret_error(error, "store"));
  return {};
}

Status LibsecretStore::remove(std::string_view key) {
  ZAV_TRY(std::string k, c_key(key));
  std::lock_guard lock(mutex_);
  GError* error = nullptr;
  // FALSE without an error means there was nothing to remove.
  secret_password_clear_sync(schema(), nullptr, &error, "service", kSecretService.data(), "key", k.c_str(),
                             nullptr);
  if (error) return fail(secret_error(error, "remove"));
  return {};
}

std::unique_ptr<SecretStore> make_os_secret_store() {
  return std::make_unique<LibsecretStore>();
}

}  // namespace zav::platform
