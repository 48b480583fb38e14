// What a command run on a server answers (`RemoteFs::exec`, SSH's `run_exec`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zav {

// What `exec` answers: both outputs as UTF-8 text (invalid sequences replaced by U+FFFD) and the
// exit status when the server reported one.
struct ExecOutput {
  std::string stdout_text;
  std::string stderr_text;
  std::optional<std::uint32_t> status;
  bool operator==(const ExecOutput&) const = default;
};

}  // namespace zav
