// Interactive shells on SFTP sites for the page's Terminal panel: terminal_open connects to the saved
// site (a connection of the terminal's own), opens a shell and starts the terminal's task, which
// copies the shell's output into the page's byte channel `output` (byte_channels.hpp) and, once the
// shell has ended, closes the connection and emits "terminal-closed" {"id","status"}.
// terminal_write, terminal_resize and terminal_close only queue a message for (or drop) the
// shell's input; an id that is not open is ignored.
// Sizes: fewer than 11 columns become 10, fewer than 5 rows become 4.
// Threads: terminal_open and the tasks on the runtime; the others on the main thread. The lock of
// `Terminals` is held for one map operation, never across an await.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/async/task.hpp"
#include "core/json/json.hpp"
#include "desktop/commands/state_params.hpp"

namespace zav::desktop {

inline constexpr std::string_view kTerminalClosedEvent = "terminal-closed";

struct TerminalOpenArgs {
  std::string profile_id;
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
  std::string output;  // the token of the calling page's byte channel
};
struct TerminalWriteArgs {
  std::string id;
  std::string data;
};
struct TerminalResizeArgs {
  std::string id;
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
};
struct TerminalIdArgs {
  std::string id;
};
struct TerminalClosed {
  std::string id;
  std::optional<std::uint32_t> status;
};

// The smallest pseudo-terminal is 10 x 4.
TerminalResize terminal_size(std::uint32_t cols, std::uint32_t rows);

Task<Result<std::string>> terminal_open(CommandContext& ctx, TerminalOpenArgs args);
Status terminal_write(Terminals& terminals, TerminalWriteArgs args);
Status terminal_resize(Terminals& terminals, TerminalResizeArgs args);
Status terminal_close(Terminals& terminals, TerminalIdArgs args);

}  // namespace zav::desktop

template <>
struct zav::json::Record<zav::desktop::TerminalOpenArgs> {
  static constexpr std::string_view name = "TerminalOpenArgs";
  static auto fields() {
    using A = zav::desktop::TerminalOpenArgs;
    return std::tuple{field("profileId", &A::profile_id), field("cols", &A::cols), field("rows", &A::rows),
                      field("output", &A::output)};
  }
};
template <>
struct zav::json::Record<zav::desktop::TerminalWriteArgs> {
  static constexpr std::string_view name = "TerminalWriteArgs";
  static auto fields() {
    using A = zav::desktop::TerminalWriteArgs;
    return std::tuple{field("id", &A::id), field("data", &A::data)};
  }
};
template <>
struct zav::json::Record<zav::desktop::TerminalResizeArgs> {
  static constexpr std::string_view name = "TerminalResizeArgs";
  static auto fields() {
    using A = zav::desktop::TerminalResizeArgs;
    return std::tuple{field("id", &A::id), field("cols", &A::cols), field("rows", &A::rows)};
  }
};
template <>
struct zav::json::Record<zav::desktop::TerminalIdArgs> {
  static constexpr std::string_view name = "TerminalIdArgs";
  static auto fields() { return std::tuple{field("id", &zav::desktop::TerminalIdArgs::id)}; }
};
template <>
struct zav::json::Record<zav::desktop::TerminalClosed> {
  static constexpr std::string_view name = "TerminalClosed";
  static auto fields() {
    using A = zav::desktop::TerminalClosed;
    return std::tuple{field("id", &A::id), field("status", &A::status)};
  }
};
