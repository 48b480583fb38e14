/*
 * Answers from the RemoteAccessHost state when the app holds one, else builds the off status on
 * the spot.
 */
#include "desktop/commands/remote_access.hpp"

#include "desktop/remote/remote_access.hpp"

namespace zav::desktop {

Result<RemoteAccessStatus> remote_access_status(CommandContext& ctx, NoArgs) {
  if (auto host = ctx.app.try_state<RemoteAccessHost>()) return host->status.get();
  return RemoteAccessStatus(RemoteOff{std::string(kRemoteAccessOff)});
}

}  // namespace zav::desktop
