// SftpFs::connect: the SSH set-up under one deadline, then the SFTP channel and session.
#include <fmt/format.h>

#include "core/async/timeout.hpp"
#include "core/fs/sftp/sftp_fs.hpp"
#include "core/log/logger.hpp"
#include "core/net/ssh/ssh_channels.hpp"
#include "core/net/ssh/ssh_connect.hpp"

namespace zav::sftp {
namespace {

constexpr std::string_view kTarget = "zav_core::fs::sftp";
constexpr std::chrono::seconds kPromptAllowance{300};
constexpr std::chrono::seconds kRequestTimeout{60};

// The budget, saturated rather than overflowing for absurd time-outs.
Duration connect_budget(std::chrono::seconds timeout, bool prompter) {
  constexpr auto kMax = std::chrono::hours(24 * 365 * 100);
  auto t =
      std::min<std::chrono::seconds>(std::max<std::chrono::seconds>(timeout, std::chrono::seconds(0)), kMax);
  if (prompter) t += kPromptAllowance;
  return t;
}

}  // namespace

Task<Result<std::shared_ptr<SftpFs>>> SftpFs::connect(SftpConnectArgs args) {
  // Without the known hosts no key could be accepted; say so rather than refuse every key as unknown.
  if (!args.host_keys) co_return fail(CoreError::invalid("no known hosts to check the server's key against"));
  std::string target = fmt::format("{}:{}", args.host, args.port);
  ssh::SshConnectArgs a;
  a.auth = args.auth;
  a.route = args.route;
  a.host = args.host;
  a.port = args.port;
  a.user = args.user;
  a.prompter = args.prompter;
  a.verifier = std::move(args.host_keys);
  a.target = target;
  CoreError timed_out = CoreError::connection("timed out connecting to " + target);
  ZAV_CO_TRY(auto conns, co_await with_timeout(connect_budget(args.timeout, args.prompter != nullptr),
                                               ssh::ssh_connect(std::move(a)), std::move(timed_out)));

  ZAV_CO_TRY(ssh::ChannelHold channel, co_await ssh::open_session_channel(*conns.server));
  ZAV_CO_TRY_VOID(co_await ssh::request_subsystem(*conns.server, channel.get(), "sftp"));
  ZAV_CO_TRY(auto sftp, co_await SftpSession::start(conns.server, channel.release(), kRequestTimeout));
  ZAV_LOG_INFO(kTarget, "SFTP: session ready on {}:{}", args.host, args.port);
  std::string label = fmt::format("sftp://{}@{}:{}", args.user, args.host, args.port);
  co_return std::make_shared<SftpFs>(std::move(label), std::move(sftp), std::move(conns.server),
                                     std::move(conns.jump));
}

}  // namespace zav::sftp
