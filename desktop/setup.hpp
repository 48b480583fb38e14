// The set-up step: run once on the main thread when the event loop starts, before any command or
// window event is handled. In this order it attaches the log store (application handle, then the
// log file "zav-courier.log" in the log folder, else "logs" in the data folder), logs
// "ZAV Courier 0.3.7 starting on {os} ({arch})", opens the store ("zav-courier.db" in the data
// folder), builds the secret lookup, the prompter (registered as managed state), the organisation
// state, the connector and the engine (1024 events, retry base 2 s), subscribes the event relay and
// the transfer notices, starts the relay, starts the engine and waits for it (jobs left "preparing",
// "active" or "verifying" go back to "queued"), registers AppState and starts the background slots
// of background.hpp in their order.
// Errors: the data folder that cannot be resolved, the store's or the engine's CoreError; then
// nothing after the failing step runs (after the relay has started, it keeps running) and no
// AppState is registered. Must not run on a runtime thread (it blocks on the engine's start).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "core/error.hpp"
#include "desktop/app/app.hpp"

namespace zav {
class SecretStore;
}

namespace zav::desktop {

class LogStore;

struct SetupParts {
  std::shared_ptr<SecretStore> secret_store;  // null: the operating system's credential store
  std::filesystem::path program;              // the running program (update leftovers); empty: none
  // Where sites' HTTP clients run (ConnectorParts::http_executor); empty: the connecting task's.
  std::function<asio::any_io_executor()> http_executor = {};
};

Status setup_app(const App& app, const std::shared_ptr<LogStore>& logs, SetupParts parts = {});

}  // namespace zav::desktop
