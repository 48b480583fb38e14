// One link of remote access to the organisation's relay: the WebSocket at
// "{ws server}/api/v1/remote/host?token={token}", the hello naming this computer and its shared
// folders (names and read-only flags, never paths), then calls answered until the link ends.
//
// Limits: an incoming frame larger than `max_frame` ends the link (the stream closes with 1009);
// at most `max_calls` calls run at once: a further call waits unread on the link until an answer
// has gone out, so a flood of calls never costs more than that many answers' memory.
// Ends: nothing when cancelled; else the status message: "Your admin has switched off remote access
// for you." (upgrade refused with 403), "Cannot reach the server: {}", "The server stopped
// answering." (nothing for `server_silence`), "The connection to the server closed.", "This
// computer's network changed; reconnecting." (the probe saw another local address).
// Threads: the session, its reader and its probe run on the awaiting coroutine's executor (the
// WebSocket's); each call runs as a task of its own and only queues its answer.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "core/async/cancel.hpp"
#include "core/async/task.hpp"
#include "core/store/settings.hpp"
#include "desktop/app/app.hpp"
#include "desktop/remote/share_request.hpp"

namespace zav::desktop {

class RemoteStatusHolder;

// What one run of remote access is started with. Equal configs keep a running link.
struct RemoteHostConfig {
  std::string server_url;
  std::string token;
  std::string device_name;
  std::string machine_id;
  std::vector<SharedFolder> folders;
  bool operator==(const RemoteHostConfig&) const = default;
};

// This computer's local address toward the internet (a UDP socket connected, nothing sent), or none.
std::optional<asio::ip::address> local_address_probe();

struct RemoteAccessPace {
  using ms = std::chrono::milliseconds;
  ms pass_wait{30000};     // between passes of the manager without a wake-up
  ms first_backoff{3000};  // the supervisor's first wait, doubled up to backoff_cap
  ms backoff_cap{60000};
  ms good_session{60000};        // a session longer than this resets the back-off
  ms switched_off_wait{300000};  // after a refusal by the admin
  ms network_wait{1000};         // after a change of network
  ms server_silence{35000};
  ms probe_every{5000};
  std::size_t max_calls = 16;
  std::size_t max_frame = 8u * 1024 * 1024;
  std::function<std::optional<asio::ip::address>()> probe = local_address_probe;
};

// Calls running now and the most ever running at once (for the limits' tests and the log).
struct RelayCounters {
  std::atomic<std::size_t> in_flight{0};
  std::atomic<std::size_t> peak{0};
};

struct RelaySessionParts {
  App app;  // the status's events
  RemoteStatusHolder* status = nullptr;
  std::optional<std::string> extra_ca_file;
  const RemoteAccessPace* pace = nullptr;
  RelayCounters* counters = nullptr;
};

Task<std::optional<std::string>> run_relay_session(RelaySessionParts parts, RemoteHostConfig config,
                                                   SharedFolders folders, CancellationToken token);

}  // namespace zav::desktop
