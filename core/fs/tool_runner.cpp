/*
 * Awaits one command on the backend and judges its output; an exec that fails returns its own
 * error early and never reaches the judgement.
 */
#include "core/fs/tool_runner.hpp"

#include "core/log/logger.hpp"
#include "core/text/unicode.hpp"

#include <fmt/format.h>

namespace zav {

Status judge_tool_output(const ExecOutput& out) {
  if (out.status && *out.status == 0) return {};
  std::string_view err = text::trim_unicode_space(out.stderr_text);
  if (out.status && *out.status == 127)
    return fail(CoreError::protocol(fmt::format("the server does not have the tool needed: {}", err)));
  // A tool that complains on stdout still gets its words into the message.
  if (err.empty()) err = text::trim_unicode_space(out.stdout_text);
  return fail(CoreError::storage(fmt::format("the server reported a problem: {}", err)));
}

Task<Status> run_archive_tool(RemoteFs& fs, std::string command) {
  ZAV_LOG_INFO("zav_core::archive", "server command: {}", command);
  ZAV_CO_TRY(ExecOutput out, co_await fs.exec(command));
  co_return judge_tool_output(out);
}

}  // namespace zav
