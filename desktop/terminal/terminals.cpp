/*
 * Connects the page's terminals to remote shells. terminal_open makes the connection, the shell
 * and the byte channel, registers the shell's input under a new id and spawns run_terminal, which
 * owns the output side until the end. The other commands reach a shell only through the shared map
 * of inputs, guarded by its mutex, and succeed quietly when the id is not in it.
 */
#include "desktop/terminal/terminals.hpp"

#include "core/connector/connector.hpp"
#include "core/log/logger.hpp"
#include "core/text/uuid.hpp"
#include "desktop/app_state.hpp"
#include "desktop/org/site_access.hpp"
#include "platform/webview/byte_channels.hpp"

namespace zav::desktop {

namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::terminal";

// Answers a shared copy, so the caller can send after the lock is released even if the entry is
// erased meanwhile; null means the id is not open.
std::shared_ptr<TerminalInputSender> find_input(Terminals& terminals, const std::string& id) {
  std::lock_guard lock(terminals.mutex);
  auto it = terminals.inputs.find(id);
  return it == terminals.inputs.end() ? nullptr : it->second;
}

// Copies the shell's output to the page until either ends, then closes the session.
Task<void> run_terminal(App app, std::shared_ptr<Terminals> terminals, RemoteFsPtr fs, std::string id,
                        std::unique_ptr<TerminalOutputReceiver> output,
                        std::shared_ptr<webview::ByteChannel> page) {
  // Stays empty when the output ends without an exit message, and the closing event then carries
  // no status.
  std::optional<std::uint32_t> status;
  for (;;) {
    std::optional<TerminalOutput> message = co_await output->receive();
    if (!message) break;
    if (auto* exit = std::get_if<TerminalExit>(&*message)) {
      status = exit->status;
      // The exit message does not end the loop: output that arrives after it is still copied,
      // until the receiver has no more.
      continue;
    }
    const bool sent = co_await page->send(std::move(std::get<std::vector<std::uint8_t>>(*message)));
    if (!sent) break;
  }
  page->close();
  {
    std::lock_guard lock(terminals->mutex);
    // Does nothing if terminal_close has already taken the entry out. Once it is gone, later
    // writes for this id find no input.
    terminals->inputs.erase(id);
  }
  output.reset();
  (void)co_await fs->close();
  ZAV_LOG_INFO(kLogTarget, "terminal: closed");
  (void)app.emit(kTerminalClosedEvent, json::write(TerminalClosed{id, status}));
}

}  // namespace

// Each dimension is raised on its own: 0 x 0 becomes 10 x 4, 80 x 3 becomes 80 x 4, and 11 x 5
// stays as it is.
TerminalResize terminal_size(std::uint32_t cols, std::uint32_t rows) {
  return {cols < 11 ? 10u : cols, rows < 5 ? 4u : rows};
}

Task<Result<std::string>> terminal_open(CommandContext& ctx, TerminalOpenArgs args) {
  auto state = ctx.app.try_state<AppState>();
  auto terminals = ctx.app.try_state<Terminals>();
  auto channels = ctx.app.try_state<webview::ByteChannels>();
  if (!state || !terminals || !channels)
    co_return fail(CoreError::invalid("the application is still starting"));
  // Checked before connecting, so a malformed token is refused without opening a connection. From
  // the connect on, each refusal has to close the connection itself.
  if (!webview::ByteChannels::valid_token(args.output))
    co_return fail(CoreError::invalid("output: a byte channel of the calling page is needed"));
  ZAV_CO_TRY_VOID(check_site_access(state->org.get(), args.profile_id, AccessLevel::Full));
  ZAV_CO_TRY(RemoteFsPtr fs, co_await state->connector->connect(args.profile_id));
  if (!fs->features().exec) {
    (void)co_await fs->close();
    co_return fail(CoreError::protocol("terminals need an SFTP (SSH) site"));
  }
  const TerminalResize size = terminal_size(args.cols, args.rows);
  auto opened = co_await fs->open_terminal(size.cols, size.rows);
  if (!opened) {
    (void)co_await fs->close();
    co_return fail(std::move(opened.error()));
  }
  auto page = channels->open(ctx.window, std::move(args.output));
  if (!page) {
    (void)co_await fs->close();
    co_return fail(std::move(page.error()));
  }
  std::string id = new_uuid();
  {
    std::lock_guard lock(terminals->mutex);
    // Registered before the task is spawned: a shell that ended at once could otherwise have its
    // entry erased before it was added, and the entry would then stay in the map.
    terminals->inputs.insert_or_assign(id, std::move(opened->input));
  }
  ZAV_LOG_INFO(kLogTarget, "terminal: opened on {}", fs->label());
  // The task gets its own shares of the map and the connection, because it runs on after this
  // command has returned the id.
  ctx.app.spawn(run_terminal(ctx.app, terminals, fs, id, std::move(opened->output), std::move(*page)));
  co_return id;
}

Status terminal_write(Terminals& terminals, TerminalWriteArgs args) {
  // Empty data sends no message.
  if (auto input = find_input(terminals, args.id); input && !args.data.empty())
    (void)input->send(std::vector<std::uint8_t>(args.data.begin(), args.data.end()));
  return Status{};
}

Status terminal_resize(Terminals& terminals, TerminalResizeArgs args) {
  // Uses the same limits as opening, so a panel shrunk to nothing still asks for 10 x 4.
  if (auto input = find_input(terminals, args.id)) (void)input->send(terminal_size(args.cols, args.rows));
  return Status{};
}

Status terminal_close(Terminals& terminals, TerminalIdArgs args) {
  // Declared outside the locked block so that it is destroyed after the lock is released. Only the
  // input is dropped here; run_terminal closes the connection when its loop ends.
  std::shared_ptr<TerminalInputSender> dropped;
  {
    std::lock_guard lock(terminals.mutex);
    auto it = terminals.inputs.find(args.id);
    if (it == terminals.inputs.end()) return Status{};
    dropped = std::move(it->second);
    terminals.inputs.erase(it);
  }
  return Status{};  // the last copy of the input goes here, outside the lock
}

}  // namespace zav::desktop
