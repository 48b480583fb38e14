// The application's table of managed state: one shared value per type, registered once and looked
// up by type by commands, window handlers and tasks. A second registration of a type is refused
// (false) and leaves the first in place; nothing is ever removed.
// Threads: register and look up from any thread; the table's mutex is held for one map operation.
// Each value guards its own contents.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace zav::desktop {

class ManagedState {
 public:
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The registered value, or null.
  template <class T>
  std::shared_ptr<T> find() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace zav::desktop
