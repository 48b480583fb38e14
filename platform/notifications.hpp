// System notifications: a title and a body shown by the desktop's notification service
// (libnotify over the session bus; org.freedesktop.Notifications). Showing is fire-and-forget:
// an error means the service could not be reached or refused the notice, and nothing else happens.
// Threads: any thread; libnotify's own state is set up once, on first use.
#pragma once

#include <memory>
#include <string_view>

#include "core/error.hpp"

namespace zav::platform {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // CoreError::Io with the service's text when the notice could not be shown.
  virtual Status show(std::string_view title, std::string_view body) = 0;
};

// The desktop's notification service, as "ZAV Courier".
std::shared_ptr<Notifier> system_notifier();

}  // namespace zav::platform
