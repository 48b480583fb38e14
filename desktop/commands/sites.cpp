/*
 * Manages saved sites: the records live in the store, while their login, proxy and jump secrets
 * live apart under keys built from the site id. Saving writes the record and then settles each of
 * the three secrets, and deleting goes the other way round. Export and import move the records
 * through a file, with the file work on the blocking pool. Import and duplication give every
 * record a fresh id, so they add sites and never replace one.
 */
#include "desktop/commands/sites.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/async/blocking.hpp"
#include "core/log/logger.hpp"
#include "core/paths.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/secrets/secrets.hpp"
#include "core/store/store.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/uuid.hpp"
#include "core/unique_fd.hpp"
#include "desktop/app_state.hpp"
#include "desktop/import/profile_file.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::commands";

// Decides at save time whether the login secret is kept; for the other login kinds a stored one is
// dropped.
bool uses_secret(const AuthMode& auth) {
  return auth.is(AuthMode::Kind::Password) || auth.is(AuthMode::Kind::KeyFile);
}
// A proxy without a user name has no login, so its secret counts as unused.
bool proxy_uses_secret(const Profile& p) {
  return p.proxy && p.proxy->username && !p.proxy->username->empty();
}
bool jump_uses_secret(const Profile& p) {
  return p.jump && !p.jump->auth.is(AuthMode::Kind::Agent);
}

// Department sites and the user's own computers come from the organisation only.
Status check_own_site_id(std::string_view id) {
  // Only the prefix matters: "org:sales" is refused, "my-org:sales" passes.
  if (id.starts_with("org:") || id.starts_with("device:"))
    return fail(
        CoreError::invalid(fmt::format("site ids beginning \"org:\" or \"device:\" are reserved: {}", id)));
  return {};
}

// One secret of a site: written to the credential store when kept, else remembered for this run
// only; either way the other copy goes, so the lookup never finds a stale one.
Task<Status> keep_secret(Secrets& secrets, std::string key, std::string secret, bool remember) {
  if (remember) {
    // The run's copy is forgotten only after the store accepted the secret, so a failed write does
    // not lose it.
    ZAV_CO_TRY_VOID(co_await secrets.set_async(key, std::move(secret)));
    secrets.forget(key);
  } else {
    // If the stored copy cannot be removed, the command ends here and the new secret is not
    // remembered beside it.
    ZAV_CO_TRY_VOID(co_await secrets.remove_async(key));
    secrets.remember(key, secret);
  }
  co_return Status{};
}

Task<Status> drop_secret(Secrets& secrets, std::string key) {
  ZAV_CO_TRY_VOID(co_await secrets.remove_async(key));
  secrets.forget(key);
  co_return Status{};
}

// What a given secret does: absent or empty keeps what is stored; a site part that uses none drops it.
Task<Status> apply_secret(Secrets& secrets, std::string key, bool used,
                          const std::optional<std::string>& given, bool remember) {
  // Comes before the look at the given secret, so one typed for a part that no longer uses any is
  // dropped too.
  if (!used) co_return co_await drop_secret(secrets, std::move(key));
  if (given && !given->empty()) co_return co_await keep_secret(secrets, std::move(key), *given, remember);
  co_return Status{};
}

Status write_whole_file(const std::string& path, std::string_view text) {
  // A temporary name beside the target, renamed into place once written and synced: a failed export
  // leaves an existing file as it was.
  std::string temp = fmt::format("{}.{}.zavpart", path, new_uuid());
  // O_EXCL makes the open fail if the name already exists, so no other file is ever written over.
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!fd) return fail(CoreError::from_errno(errno));
  std::size_t done = 0;
  // A write may take only part of the text: if 6 of 10 bytes go out, the next round sends the
  // remaining 4 from offset 6.
  while (done < text.size()) {
    auto n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because unlink may change errno.
      int err = errno;
      ::unlink(temp.c_str());
      return fail(CoreError::from_errno(err));
    }
    done += static_cast<std::size_t>(n);
  }
  // Synced before the rename, so the final name is not given to text that has yet to reach the
  // disk.
  if (::fsync(fd.get()) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail(CoreError::from_errno(err));
  }
  return {};
}

// The import file's text: a regular file (links followed) of at most the import limit, read with a
// bound so a file that grows while it is read is refused too.
Result<std::string> read_import_file(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe, which the
  // regular-file check then refuses.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return fail(CoreError::from_errno(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(CoreError::from_errno(errno));
  if (!S_ISREG(st.st_mode)) return fail(CoreError::invalid(fmt::format("{} is not a file", path)));
  if (static_cast<std::uint64_t>(st.st_size) > import::kMaxImportBytes)
    return fail(CoreError::invalid("file is too large to be a profile export"));
  std::string text;
  // The one extra byte tells a full file from an oversized one: a file of exactly the limit ends
  // with got at the limit, while a longer one fills the buffer and is refused.
  text.resize(import::kMaxImportBytes + 1);
  std::size_t got = 0;
  while (got < text.size()) {
    auto n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(CoreError::from_errno(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > import::kMaxImportBytes)
    return fail(CoreError::invalid("file is too large to be a profile export"));
  text.resize(got);
  if (!text::is_valid_utf8(text))
    return fail(CoreError::io_error({IoKind::Other, "stream did not contain valid UTF-8"}));
  return text;
}

}  // namespace

Task<Result<std::vector<ListedProfile>>> list_profiles(AppState& state) {
  ZAV_CO_TRY(auto profiles, state.store->list_profiles());
  std::vector<ListedProfile> out;
  out.reserve(profiles.size());
  for (auto& p : profiles) {
    auto stored = co_await state.secrets->stored_async(profile_secret_key(p.id));
    // A failed lookup counts as no stored secret, so the credential store cannot make the whole
    // list fail.
    bool has = stored && stored->has_value();
    out.push_back({std::move(p), has});
  }
  co_return out;
}

Task<Result<Profile>> save_profile(AppState& state, SaveProfileArgs args) {
  auto& req = args.req;
  Profile p = std::move(req.profile);
  // A blank id means a new site; any other id is kept, so the secrets stay under the same keys.
  if (text::is_blank(p.id)) p.id = new_uuid();
  ZAV_CO_TRY_VOID(check_own_site_id(p.id));
  p.host = std::string(text::trim_unicode_space(p.host));
  p.username = std::string(text::trim_unicode_space(p.username));
  p.managed = false;
  // Before the secrets, so a site the store refuses leaves them untouched.
  ZAV_CO_TRY_VOID(state.store->save_profile(p, unix_now()));

  auto& secrets = *state.secrets;
  ZAV_CO_TRY_VOID(co_await apply_secret(secrets, profile_secret_key(p.id), uses_secret(p.auth), req.secret,
                                        req.remember));
  ZAV_CO_TRY_VOID(co_await apply_secret(secrets, proxy_secret_key(p.id), proxy_uses_secret(p),
                                        req.proxy_secret, req.remember));
  ZAV_CO_TRY_VOID(co_await apply_secret(secrets, jump_secret_key(p.id), jump_uses_secret(p), req.jump_secret,
                                        req.remember));

  ZAV_LOG_INFO(kLogTarget, "site manager: saved profile {} ({})", p.name,
               fmt::format("{}://{}@{}:{}", to_text(p.protocol), p.username, p.host, p.port));
  co_return p;
}

Task<Status> delete_profile(AppState& state, ProfileIdArgs args) {
  ZAV_CO_TRY(auto p, state.store->get_profile(args.id));
  auto& secrets = *state.secrets;
  // Secrets go before the record: if a removal fails, the site is still listed and the delete can
  // be run again, whereas without the record its id could no longer be looked up.
  ZAV_CO_TRY_VOID(co_await drop_secret(secrets, profile_secret_key(p.id)));
  ZAV_CO_TRY_VOID(co_await drop_secret(secrets, proxy_secret_key(p.id)));
  ZAV_CO_TRY_VOID(co_await drop_secret(secrets, jump_secret_key(p.id)));
  ZAV_CO_TRY_VOID(state.store->delete_profile_at(p.id, unix_now()));
  ZAV_LOG_INFO(kLogTarget, "site manager: deleted profile {}", p.name);
  co_return Status{};
}

Task<Result<std::uint64_t>> export_profiles(AppState& state, ProfilePathArgs args) {
  ZAV_CO_TRY_VOID(require_absolute_path(args.path));
  ZAV_CO_TRY(auto profiles, state.store->list_profiles());
  std::string text = import::export_profiles_text(profiles);
  std::string path = std::move(args.path);
  // Captures by reference; path and text live in the coroutine's frame, which lasts until the
  // awaited write is done.
  auto write = [&path, &text] { return write_whole_file(path, text); };
  ZAV_CO_TRY_VOID(co_await run_blocking(write));
  ZAV_LOG_INFO(kLogTarget, "site manager: exported {} profile(s)", profiles.size());
  co_return static_cast<std::uint64_t>(profiles.size());
}

Task<Result<std::uint64_t>> import_profiles(AppState& state, ProfilePathArgs args) {
  ZAV_CO_TRY_VOID(require_absolute_path(args.path));
  std::string path = std::move(args.path);
  auto read = [&path] { return read_import_file(path); };
  ZAV_CO_TRY(auto text, co_await run_blocking(read));
  ZAV_CO_TRY(auto sites, import::read_profile_file(text));
  std::uint64_t stored = 0;
  for (auto& site : sites) {
    // The id in the file is ignored, so importing the same file twice gives two sets of sites.
    site.id = new_uuid();
    site.managed = false;
    auto saved = state.store->save_profile(site, unix_now());
    // A site the checks refuse is left out; a database that fails ends the import.
    if (!saved && !saved.error().is(CoreError::Kind::Invalid)) co_return fail(saved.error());
    // Only stored sites are counted: with three in the file and one refused, the answer is 2.
    // Those stored before a database failure remain.
    if (saved) ++stored;
  }
  ZAV_LOG_INFO(kLogTarget, "site manager: imported {} profile(s)", stored);
  co_return stored;
}

Task<Result<Profile>> duplicate_profile(AppState& state, ProfileIdArgs args) {
  ZAV_CO_TRY(auto copy, state.store->get_profile(args.id));
  // Secrets are looked up by site id and none are copied here, so the duplicate starts without the
  // original's.
  copy.id = new_uuid();
  copy.name += " (copy)";
  copy.managed = false;
  ZAV_CO_TRY_VOID(state.store->save_profile(copy, unix_now()));
  co_return copy;
}

}  // namespace zav::desktop
