// The shell's own commands: get_logs (the kept log records, oldest first), clear_logs (null),
// auth_prompt_answer (hands a login answer to the waiting prompt, null; prompter/auth_prompts.hpp)
// and quit_app (stops the engine and ends the program with exit code 0, null). get_logs,
// clear_logs and auth_prompt_answer run at once on the main thread.
#pragma once

#include <vector>

#include "desktop/commands/command_args.hpp"
#include "desktop/commands/state_params.hpp"
#include "desktop/logging/log_record_json.hpp"

namespace zav::desktop {

Result<std::vector<LogRecord>> get_logs(AppState& state);
Status clear_logs(AppState& state);
Task<Status> quit_app(CommandContext& ctx);

}  // namespace zav::desktop
