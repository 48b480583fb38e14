// FtpFs::connect: the control connection under the connect time-out, then login, binary type,
// features, data-connection settings (with the passive probe) and the home folder.
#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/timeout.hpp"
#include "core/fs/ftp/ftp_backend.hpp"
#include "core/fs/ftp/ftp_fs.hpp"
#include "core/fs/ftp/ftp_wire.hpp"
#include "core/log/logger.hpp"
#include "core/net/proxy.hpp"

namespace zav::ftp {
namespace {

constexpr std::string_view kLog = "zav_core::fs::ftp";
constexpr std::chrono::seconds kActiveAcceptTimeout{30};

enum class Security { Plain, Explicit, Implicit };

std::optional<Security> security_of(Protocol protocol) {
  const ProtocolInfo& info = protocol_info(protocol);
  if (info.family != ProtocolFamily::Ftp) return std::nullopt;
  switch (info.tls) {
    case Tls::None:
      return Security::Plain;
    case Tls::Explicit:
      return Security::Explicit;
    case Tls::Implicit:
      return Security::Implicit;
  }
  return std::nullopt;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// A fresh strand on the runtime, also when the caller already runs on one.
Strand new_strand(asio::any_io_executor ex) {
  if (auto* outer = ex.target<Strand>()) return Strand(outer->get_inner_executor());
  return Strand(std::move(ex));
}

Task<Result<FtpSessionPtr>> open_control(const FtpConnectArgs& args, Security security, Strand strand,
                                         FtpClientOptions options) {
  if (security == Security::Implicit && args.proxy)
    co_return fail(CoreError::invalid("implicit FTPS cannot go through a proxy; use explicit FTPS"));
  // The caller's deadline bounds the whole opening; this one only keeps the dial finite.
  const auto dial_limit = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::min<std::chrono::seconds>(args.timeout, std::chrono::hours(24)) + std::chrono::seconds(1));
  ZAV_CO_TRY(tcp::socket socket, co_await open_tcp_stream(args.proxy, args.host, args.port, dial_limit));
  auto session = FtpSession::make(strand, std::move(socket), args.host, std::move(options));
  if (security == Security::Implicit) ZAV_CO_TRY_VOID(co_await session->start_tls_now());
  ZAV_CO_TRY_VOID(co_await session->read_greeting());
  if (security == Security::Explicit) ZAV_CO_TRY_VOID(co_await session->auth_tls());
  // Implicit TLS protects the data connections as well: without PROT P they would go in clear.
  if (security != Security::Plain) ZAV_CO_TRY_VOID(co_await session->protect_data());
  co_return session;
}

Task<Result<std::shared_ptr<FtpFs>>> connect_here(FtpConnectArgs args, FtpClientOptions options,
                                                  Strand strand) {
  const std::string address = fmt::format("{}:{}", args.host, args.port);
  const std::string loud = upper(to_text(args.protocol));
  ZAV_LOG_INFO(kLog, "{}: connecting to {}", loud, address);
  auto security = security_of(args.protocol);
  if (!security) co_return fail(CoreError::invalid("not an FTP protocol"));
  if (*security == Security::Plain)
    ZAV_LOG_WARN(kLog, "FTP: connection is not encrypted; credentials and data are sent in cleartext");

  auto opening = open_control(args, *security, strand, std::move(options));
  CoreError timed_out = CoreError::connection(fmt::format("timed out connecting to {}", address));
  ZAV_CO_TRY(FtpSessionPtr session,
             co_await with_timeout(args.timeout, std::move(opening), std::move(timed_out)));

  if (args.proxy) session->set_data_proxy(*args.proxy, args.host);
  if (args.passive || args.proxy) {
    session->set_data_mode(FtpDataMode::ExtendedPassive);
    session->set_pasv_peer_rule(true);
  } else {
    session->set_data_mode(FtpDataMode::Active);
    session->set_accept_timeout(kActiveAcceptTimeout);
  }

  const std::string user = args.user.empty() ? std::string("anonymous") : args.user;
  ZAV_CO_TRY_VOID(co_await session->login(user, std::move(args.password)));
  // Binary type, the features and the home folder in one round trip: none depends on another.
  // The passive probe goes in the same write behind them ("LIST /": only whether a passive
  // listing works at all matters, its lines are not kept).
  const FtpSession::Command settings[] = {{"TYPE", "I"}, {"FEAT", ""}, {"PWD", ""}};
  std::vector<FtpReply> replies;
  bool probe_failed = false;
  if (args.passive && !args.proxy) {
    FtpSession::Lead lead{settings, {}};
    const ListingLines::Take ignore = [](std::string_view) -> Status { return {}; };
    Status listed = co_await session->list_lines("LIST", "/", ignore, &lead);
    if (lead.replies.size() < std::size(settings))
      co_return fail(listed ? CoreError::connection("the connection to the site was lost") : listed.error());
    replies = std::move(lead.replies);
    // A lost connection is no server quirk: report it rather than hand out a dead session.
    if (!listed && !session->connected()) co_return fail(listed.error());
    probe_failed = !listed;
  } else {
    ZAV_CO_TRY(replies, co_await session->pipeline(settings));
  }
  if (replies[0].code != 200) co_return fail(session->reply_error(replies[0]));
  bool use_mlsd = false, use_mlst = false;
  if (replies[1].code == 211) {
    const auto features = parse_feat(replies[1]);
    use_mlsd = offers_mlsd(features);
    use_mlst = offers(features, "MLST");
  }
  std::string home = "/";
  if (replies[2].code == 257) {
    if (auto folder = parse_257_path(replies[2].text)) home = std::move(*folder);
  }
  if (!session->connected()) co_return fail(CoreError::connection("the connection to the site was lost"));
  if (probe_failed) session->set_data_mode(FtpDataMode::Passive);

  session->rest();
  ZAV_LOG_INFO(kLog, "{}: logged in as {}, home {}", loud, user, home);
  std::string label = fmt::format("{}://{}@{}:{}", to_text(args.protocol), user, args.host, args.port);
  co_return std::make_shared<FtpFs>(std::move(label), std::move(home), std::move(session), use_mlsd,
                                    use_mlst);
}

Task<Result<RemoteFsPtr>> connect_backend(FtpConnectArgs args, FtpClientOptions options) {
  ZAV_CO_TRY(auto fs, co_await FtpFs::connect(std::move(args), std::move(options)));
  co_return RemoteFsPtr(std::move(fs));
}

}  // namespace

Task<Result<std::shared_ptr<FtpFs>>> FtpFs::connect(FtpConnectArgs args, FtpClientOptions options) {
  Strand strand = new_strand(co_await asio::this_coro::executor);
  auto body = connect_here(std::move(args), std::move(options), strand);
  co_return co_await asio::co_spawn(strand, std::move(body), asio::use_awaitable);
}

BackendFactory<FtpConnectArgs> ftp_backend_factory(FtpClientOptions options) {
  return [options](FtpConnectArgs args) { return connect_backend(std::move(args), options); };
}

}  // namespace zav::ftp
