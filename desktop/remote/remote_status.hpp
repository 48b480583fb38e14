// What the page shows of remote access: the status ("off" with a reason, "connecting", "on" with
// the number of shared folders, "problem" with a message), one value per application behind its
// own lock, created "off" ("Remote access is off."). A change is stored and sent to the page as the
// event "remote-access" under that lock, so events go out in the order the changes were made; the
// same status set again sends nothing.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <variant>

#include "core/json/json.hpp"
#include "desktop/app/app.hpp"

namespace zav::desktop {

struct RemoteOff {
  std::string reason;
  bool operator==(const RemoteOff&) const = default;
};
struct RemoteConnecting {
  bool operator==(const RemoteConnecting&) const = default;
};
struct RemoteOn {
  std::uint64_t folders = 0;
  bool operator==(const RemoteOn&) const = default;
};
struct RemoteProblem {
  std::string message;
  bool operator==(const RemoteProblem&) const = default;
};

struct RemoteAccessStatus : std::variant<RemoteOff, RemoteConnecting, RemoteOn, RemoteProblem> {
  using variant::variant;
};

inline constexpr std::string_view kRemoteAccessOff = "Remote access is off.";

class RemoteStatusHolder {
 public:
  RemoteAccessStatus get() const;
  // Stores `status` and sends "remote-access" through `app` when it differs from the stored one.
  void set(const App& app, RemoteAccessStatus status);

 private:
  mutable std::mutex mutex_;
  RemoteAccessStatus status_ = RemoteOff{std::string(kRemoteAccessOff)};
};

}  // namespace zav::desktop

template <>
struct zav::json::Tagged<zav::desktop::RemoteAccessStatus> {
  static constexpr std::string_view name = "RemoteAccessStatus", tag = "state";
  static auto alternatives() {
    using namespace zav::desktop;
    return std::tuple{
        alternative<RemoteOff>("off", "RemoteOff", field("reason", &RemoteOff::reason)),
        alternative<RemoteConnecting>("connecting", "RemoteConnecting"),
        alternative<RemoteOn>("on", "RemoteOn", field("folders", &RemoteOn::folders)),
        alternative<RemoteProblem>("problem", "RemoteProblem", field("message", &RemoteProblem::message))};
  }
};
