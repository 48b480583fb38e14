#include "desktop/remote/remote_status.hpp"

namespace zav::desktop {

RemoteAccessStatus RemoteStatusHolder::get() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void RemoteStatusHolder::set(const App& app, RemoteAccessStatus status) {
  std::lock_guard lock(mutex_);
  if (status == status_) return;
  status_ = std::move(status);
  (void)app.emit("remote-access", json::write(status_));
}

}  // namespace zav::desktop
