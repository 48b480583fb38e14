// The JSON forms of the stored records (core/store): saved sites, settings, scheduled and transfer
// jobs. Include this header wherever one of them is read or written:
//   zav::json::read<zav::Profile>(row_text), zav::json::decode<zav::Profile>(argument_value),
//   zav::json::write(settings), zav::json::ObjectWriter(out).member("auth", profile.auth)...
// Keys and order follow each record's declaration; the enumeration and tag texts are the tables
// beside the enumerations (core/enum_text.hpp), so each text is written down once. Required keys are those
// without `defaulted`; a std::optional member without it may be missing from an object but not from the end
// of the array form.
#pragma once

#include <tuple>

#include "core/json/json.hpp"
#include "core/store/profile.hpp"
#include "core/store/scheduled_job.hpp"
#include "core/store/settings.hpp"
#include "core/store/transfer_job.hpp"

namespace zav::json {

// ---- saved site -------------------------------------------------------------------------------

template <>
struct Tagged<zav::AuthMode> {
  static constexpr std::string_view name = "AuthMode", tag = "type";
  static auto alternatives() {
    using K = zav::AuthMode::Kind;
    return std::tuple{alternative<zav::AuthPassword>(zav::to_text(K::Password), "Password"),
                      alternative<zav::AuthKeyFile>(zav::to_text(K::KeyFile), "KeyFile",
                                                    field("path", &zav::AuthKeyFile::path)),
                      alternative<zav::AuthAsk>(zav::to_text(K::Ask), "Ask"),
                      alternative<zav::AuthAnonymous>(zav::to_text(K::Anonymous), "Anonymous"),
                      alternative<zav::AuthAgent>(zav::to_text(K::Agent), "Agent")};
  }
};

template <>
struct Record<zav::ProxyConfig> {
  static constexpr std::string_view name = "ProxyConfig";
  static auto fields() {
    using P = zav::ProxyConfig;
    return std::tuple{field("kind", &P::kind), field("host", &P::host), field("port", &P::port),
                      field("username", &P::username, defaulted)};
  }
};

template <>
struct Record<zav::JumpHost> {
  static constexpr std::string_view name = "JumpHost";
  static auto fields() {
    using J = zav::JumpHost;
    return std::tuple{field("host", &J::host), field("port", &J::port), field("username", &J::username),
                      field("auth", &J::auth)};
  }
};

template <>
struct Record<zav::Profile> {
  static constexpr std::string_view name = "Profile";
  static auto fields() {
    using P = zav::Profile;
    return std::tuple{
        field("id", &P::id),
        field("name", &P::name),
        field("folder", &P::folder, defaulted),
        field("protocol", &P::protocol),
        field("host", &P::host),
        field("port", &P::port),
        field("username", &P::username),
        field("auth", &P::auth),
        field("remote_path", &P::remote_path, defaulted),
        field("local_path", &P::local_path, defaulted),
        field("passive_mode", &P::passive_mode, defaulted),
        field("favorite", &P::favorite, defaulted),
        field("notes", &P::notes, defaulted),
        field("web_url", &P::web_url, defaulted),
        field("web_root", &P::web_root, defaulted),
        field("proxy", &P::proxy, defaulted),
        field("jump", &P::jump, defaulted),
        field("region", &P::region, defaulted),
        field("managed", &P::managed, defaulted),
        field("keep_deleted_days", &P::keep_deleted_days, defaulted),
        field("versions_path", &P::versions_path, defaulted),
    };
  }
};

// ---- settings: every key may be missing; a missing limitsVersion marks a document written before
// the key existed ----------------------------------------------------------------------------------

template <>
struct Record<zav::AiConnection> {
  static constexpr std::string_view name = "AiConnection";
  static auto fields() {
    using A = zav::AiConnection;
    return std::tuple{field("id", &A::id), field("name", &A::name), field("provider", &A::provider),
                      field("baseUrl", &A::baseUrl), field("model", &A::model)};
  }
};

template <>
struct Record<zav::LimitSchedule> {
  static constexpr std::string_view name = "LimitSchedule";
  static auto fields() {
    using L = zav::LimitSchedule;
    return std::tuple{field("fromHour", &L::fromHour), field("toHour", &L::toHour)};
  }
};

template <>
struct Record<zav::WatchRule> {
  static constexpr std::string_view name = "WatchRule";
  static auto fields() {
    using W = zav::WatchRule;
    return std::tuple{field("id", &W::id),
                      field("localPath", &W::localPath),
                      field("profileId", &W::profileId),
                      field("remotePath", &W::remotePath),
                      field("enabled", &W::enabled, defaulted),
                      field("exclude", &W::exclude, defaulted)};
  }
};

template <>
struct Record<zav::SiteSyncConfig> {
  static constexpr std::string_view name = "SiteSyncConfig";
  static auto fields() {
    using S = zav::SiteSyncConfig;
    return std::tuple{field("profileId", &S::profileId), field("path", &S::path),
                      field("includePasswords", &S::includePasswords, defaulted),
                      field("lastSync", &S::lastSync, defaulted)};
  }
};

template <>
struct Record<zav::SharedFolder> {
  static constexpr std::string_view name = "SharedFolder";
  static auto fields() {
    using F = zav::SharedFolder;
    return std::tuple{field("name", &F::name), field("path", &F::path),
                      field("readOnly", &F::readOnly, defaulted)};
  }
};

template <>
struct Record<zav::RemoteAccess> {
  static constexpr std::string_view name = "RemoteAccess";
  static auto fields() {
    using R = zav::RemoteAccess;
    return std::tuple{field("enabled", &R::enabled, defaulted), field("folders", &R::folders, defaulted)};
  }
};

template <>
struct Record<zav::Settings> {
  static constexpr std::string_view name = "Settings";
  static auto fields() {
    using S = zav::Settings;
    return std::tuple{
        field("maxConcurrent", &S::maxConcurrent, defaulted),
        field("maxPerServer", &S::maxPerServer, defaulted),
        field("maxAttempts", &S::maxAttempts, defaulted),
        field("defaultConflictPolicy", &S::defaultConflictPolicy, defaulted),
        field("verifyByDefault", &S::verifyByDefault, defaulted),
        field("showHidden", &S::showHidden, defaulted),
        field("connectTimeoutSecs", &S::connectTimeoutSecs, defaulted),
        field("theme", &S::theme, defaulted),
        field("aiConnections", &S::aiConnections, defaulted),
        field("aiActive", &S::aiActive, defaulted),
        field("hoverPreview", &S::hoverPreview, defaulted),
        field("autoUpdate", &S::autoUpdate, defaulted),
        field("updateUrl", &S::updateUrl, defaulted),
        field("limitsVersion", &S::limitsVersion, default_to(std::uint32_t{0})),
        field("uploadLimitKbps", &S::uploadLimitKbps, defaulted),
        field("downloadLimitKbps", &S::downloadLimitKbps, defaulted),
        field("limitSchedule", &S::limitSchedule, defaulted),
        field("notify", &S::notify, defaulted),
        field("watches", &S::watches, defaulted),
        field("siteSync", &S::siteSync, defaulted),
        field("orgServerUrl", &S::orgServerUrl, defaulted),
        field("remoteAccess", &S::remoteAccess, defaulted),
    };
  }
};

// ---- scheduled job ------------------------------------------------------------------------------

template <>
struct Record<zav::Endpoint> {
  static constexpr std::string_view name = "Endpoint";
  static auto fields() {
    using E = zav::Endpoint;
    return std::tuple{field("profile_id", &E::profile_id, defaulted), field("path", &E::path)};
  }
};

template <>
struct Record<zav::CompareOptions> {
  static constexpr std::string_view name = "CompareOptions";
  static auto fields() {
    using C = zav::CompareOptions;
    return std::tuple{field("compare_by", &C::compare_by, defaulted),
                      field("tolerance_secs", &C::tolerance_secs, defaulted),
                      field("include_hidden", &C::include_hidden, defaulted),
                      field("exclude", &C::exclude, defaulted)};
  }
};

template <>
struct Tagged<zav::Timetable> {
  static constexpr std::string_view name = "Timetable", tag = "every";
  static auto alternatives() {
    using T = zav::Timetable;
    using E = T::Every;
    return std::tuple{
        alternative<T::Interval>(zav::to_text(E::Interval), "Interval",
                                 field("minutes", &T::Interval::minutes)),
        alternative<T::Daily>(zav::to_text(E::Daily), "Daily", field("hour", &T::Daily::hour),
                              field("minute", &T::Daily::minute)),
        alternative<T::Weekly>(zav::to_text(E::Weekly), "Weekly", field("weekday", &T::Weekly::weekday),
                               field("hour", &T::Weekly::hour), field("minute", &T::Weekly::minute))};
  }
};

template <>
struct Record<zav::ScheduledJob> {
  static constexpr std::string_view name = "ScheduledJob";
  static auto fields() {
    using J = zav::ScheduledJob;
    return std::tuple{field("id", &J::id),
                      field("name", &J::name),
                      field("enabled", &J::enabled),
                      field("left", &J::left),
                      field("right", &J::right),
                      field("mode", &J::mode),
                      field("delete_extra", &J::delete_extra, defaulted),
                      field("options", &J::options, defaulted),
                      field("timetable", &J::timetable),
                      field("last_run", &J::last_run, defaulted),
                      field("last_result", &J::last_result, defaulted),
                      field("created_at", &J::created_at, defaulted)};
  }
};

// ---- transfer job: written for the page and the engine's events, every member always present ----

template <>
struct Record<zav::ConflictInfo> {
  static constexpr std::string_view name = "ConflictInfo";
  static auto fields() {
    using C = zav::ConflictInfo;
    return std::tuple{field("source_size", &C::source_size), field("source_modified", &C::source_modified),
                      field("dest_size", &C::dest_size), field("dest_modified", &C::dest_modified)};
  }
};

template <>
struct Record<zav::TransferJob> {
  static constexpr std::string_view name = "TransferJob";
  static auto fields() {
    using J = zav::TransferJob;
    return std::tuple{field("id", &J::id),
                      field("parent_id", &J::parent_id),
                      field("profile_id", &J::profile_id),
                      field("dest_profile_id", &J::dest_profile_id),
                      field("direction", &J::direction),
                      field("local_path", &J::local_path),
                      field("remote_path", &J::remote_path),
                      field("is_dir", &J::is_dir),
                      field("state", &J::state),
                      field("bytes_total", &J::bytes_total),
                      field("bytes_done", &J::bytes_done),
                      field("priority", &J::priority),
                      field("conflict_policy", &J::conflict_policy),
                      field("verify", &J::verify),
                      field("attempts", &J::attempts),
                      field("max_attempts", &J::max_attempts),
                      field("next_attempt_at", &J::next_attempt_at),
                      field("error", &J::error),
                      field("error_code", &J::error_code),
                      field("conflict", &J::conflict),
                      field("digest", &J::digest),
                      field("created_at", &J::created_at),
                      field("updated_at", &J::updated_at),
                      field("started_at", &J::started_at),
                      field("finished_at", &J::finished_at),
                      field("version", &J::version)};
  }
};

}  // namespace zav::json
