// FtpSession: our FTP client's session, one control connection and at most one data connection
// at a time. Commands go out one at a time and their replies are read in order through the reply
// reader; a command whose final reply was never read (an abandoned transfer) leaves that reply owed,
// and the next command reads and discards it first (a negative one is only logged).
//
// Data connections (ftp_data.cpp): extended passive (EPSV, the control connection's peer address
// with the announced port), passive (PASV; with the peer rule the announced address is ignored for
// the control connection's peer) or active (PORT, EPRT on IPv6; the server's connection awaited for
// the accept time-out, connections from other addresses closed). Through a proxy a passive data
// connection is dialled through the proxy to the site's host with the announced port. After PROT P
// data connections run TLS resuming the control connection's session.
//
// Threads: the session lives on its strand and every member is called there (FtpFs hands each
// operation to the strand); callers serialise whole exchanges themselves (FtpFs's session lock).
// `connected()` may be read from any thread. Errors: replies through ftp_error_to_core; I/O and TLS
// through stream_error; a connection lost (I/O failure, a wait ended by the idle watch, a cancelled
// control wait, a 421 or 522 reply, endless preliminary replies) makes `connected()` false for
// good.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/async/task.hpp"
#include "core/error.hpp"
#include "core/fs/ftp/ftp_listing.hpp"
#include "core/fs/ftp/ftp_reply.hpp"
#include "core/fs/ftp/ftp_stream.hpp"
#include "core/fs/ftp/ftp_wire.hpp"
#include "core/fs/ftp/idle_watch.hpp"
#include "core/fs/tree_limits.hpp"
#include "core/net/resolved_proxy.hpp"

namespace zav::ftp {

// Sockets move between coroutines by pointer: a Result of a bare socket cannot cross co_spawn.
using SocketPtr = std::unique_ptr<tcp::socket>;

enum class FtpDataMode { Active, ExtendedPassive, Passive };

// The most preliminary replies in a row one command may get before its final one.
inline constexpr unsigned kMaxPreliminary = 100;

// How long a passive port asked for ahead is used; after that it is given up (servers time out an
// unused passive listener after tens of seconds, some with a reply nobody asked for).
inline constexpr std::chrono::seconds kPassiveHeldFor{2};

struct FtpClientOptions {
  // A wait on the server that makes no progress this long fails and loses the connection.
  std::chrono::steady_clock::duration idle_timeout = std::chrono::seconds(120);
  // Trusted besides the system's store (tests).
  std::optional<std::string> extra_ca_file;
  // A listing holding more entries, or more bytes, than this fails (a server can send an endless
  // one); lowered by tests.
  std::size_t listing_entry_limit = kListingEntryLimit;
  std::uint64_t listing_byte_limit = 512ull * 1024 * 1024;
  // How long an abandoned transfer's ABOR may take before the connection is given up.
  std::chrono::steady_clock::duration abort_wait = std::chrono::seconds(10);
};

// A data connection opened by a transfer command; finished by FtpSession::finish or dropped.
struct DataStream {
  std::unique_ptr<FtpStream> stream;
  bool upload = false;
  // False while the transfer command's preliminary reply is still to come (`opened`).
  bool opened = true;
  // The command was refused after all: nothing is owed for it.
  bool refused = false;
};

class FtpSession : public std::enable_shared_from_this<FtpSession> {
 public:
  // Builds the session on a connected socket (its executor must be `strand`). `server_name` is
  // the site's host, checked against certificates. Nothing is sent.
  static std::shared_ptr<FtpSession> make(Strand strand, tcp::socket socket, std::string server_name,
                                          FtpClientOptions options);
  ~FtpSession();

  const Strand& strand() const { return strand_; }
  bool connected() const { return !lost_.load(std::memory_order_acquire); }
  void mark_lost();
  // Called when an exchange is over: the idle watch's timer stops until the next wait.
  void rest() { watch_.rest(); }

  // Opening: the greeting (220); TLS from the first byte (implicit); AUTH TLS and the handshake
  // (explicit); PBSZ 0 and PROT P, after which data connections are encrypted too.
  Task<Status> read_greeting();
  Task<Status> start_tls_now();
  Task<Status> auth_tls();
  Task<Status> protect_data();

  // Settings for the next data connections.
  void set_data_mode(FtpDataMode mode) {
    mode_ = mode;
    passive_works_ = false;
    held_.reset();
  }
  FtpDataMode data_mode() const { return mode_; }
  void set_pasv_peer_rule(bool on) { pasv_peer_rule_ = on; }
  void set_accept_timeout(std::chrono::steady_clock::duration d) { accept_timeout_ = d; }
  // Passive data connections go through `proxy` to `site_host` with the announced port.
  void set_data_proxy(ResolvedProxy proxy, std::string site_host);

  // One command and its final reply, whatever its code.
  Task<Result<FtpReply>> command(std::string_view verb, std::string_view arg = {});
  // Several commands sent at once, then their final replies read in order, whatever their codes:
  // one round trip for commands whose replies do not decide whether the next is sent. Every
  // argument is checked before anything goes out.
  struct Command {
    std::string_view verb, arg;
  };
  // With `ask_passive`, the passive command (EPSV or PASV) goes behind them where it has worked on
  // this session already and no port is held: its answer is held for the next transfer, which then
  // saves the round trip of asking (an exchange right before an upload asks for it).
  Task<Result<std::vector<FtpReply>>> pipeline(std::span<const Command> commands, bool ask_passive = false);
  // Commands that go out in the same write as a listing's passive and LIST or MLSD commands, in
  // front of them, their final replies read first into `replies` (the login's settings ahead of
  // the passive probe). A listing changes nothing on the server, so it may go before the passive
  // command has been seen to work; a refusal of that command is settled as for any transfer.
  struct Lead {
    std::span<const Command> commands;
    std::vector<FtpReply> replies;
  };
  // When the passive port asked for ahead was given, while no transfer has used it yet.
  std::optional<std::chrono::steady_clock::time_point> passive_held_since() const;
  // Gives up a passive port asked for ahead that no transfer used (ABOR closes the server's
  // listener, so none waits there to time out and report it unasked).
  Task<void> give_up_passive();
  // One command whose final reply must be `ok` (or `also` when not 0); other replies fail through
  // ftp_error_to_core.
  Task<Result<FtpReply>> expect(std::string_view verb, std::string_view arg, unsigned ok, unsigned also = 0);
  Task<Status> login(std::string user, std::string password);
  Task<Status> quit();
  // A reply that was not the one wanted, through ftp_error_to_core (421 and 522 also lose the
  // connection).
  CoreError reply_error(const FtpReply& reply);

  // Data: REST with `offset` when positive, the transfer command, its preliminary reply, the data
  // connection (TLS when protected). A passive data connection is dialled right behind the
  // transfer command, which servers hold until it arrives: one round trip less per transfer. `verb` is RETR,
  // STOR, APPE, LIST or MLSD. The passive port is one held from an exchange just before (younger
  // than kPassiveHeldFor), else asked for in the same write as the transfer command once the
  // passive command has worked on this session (never before: a server without it must not get a
  // transfer command with no data connection set up), else asked for alone.
  // With `early`, a plain passive data connection is handed over as soon as it is open, before the
  // preliminary reply (`opened` false): a small upload's bytes then go out a round trip sooner.
  Task<Result<DataStream>> start_transfer(std::string_view verb, std::string_view path, std::uint64_t offset,
                                          bool upload, bool early = false, Lead* lead = nullptr);
  // Reads the preliminary reply a transfer opened early still owes; a refusal fails with it.
  Task<Status> opened(DataStream& data);
  // Ends the data connection (the sending side shut down first for uploads) and reads the
  // transfer's final reply, which must be 226 or 250.
  Task<Status> finish(DataStream data);
  // Leaves a transfer before its end: the data connection closed at once, then `abort_owed`.
  Task<void> abandon(DataStream data);
  // ABOR and the owed replies, bounded by `abort_wait`; nothing when no reply is owed. Afterwards
  // either nothing is owed or the connection is lost.
  Task<void> abort_owed();
  // A LIST or MLSD of `path`, each non-empty line handed to `take` as it arrives (ListingLines),
  // so only the unfinished line is held here. More than `listing_byte_limit` bytes fails with
  // CoreError::Protocol "the listing of {path} is larger than {} bytes"; a failure of `take` ends
  // the listing with it (the transfer's final reply stays owed).
  Task<Status> list_lines(std::string_view verb, std::string path, const ListingLines::Take& take,
                          Lead* lead = nullptr);
  const FtpClientOptions& options() const { return options_; }

  FtpSession(Strand strand, tcp::socket socket, std::string server_name, FtpClientOptions options);

 private:
  Task<Status> send(std::string_view verb, std::string_view arg);
  Task<Status> send_all(std::span<const Command> commands);
  Task<Status> write_command(std::string_view verb, std::string_view arg);
  Task<Status> write_commands(std::span<const Command> commands);
  Task<Result<FtpReply>> read_reply();
  Task<Result<FtpReply>> read_final();
  Task<Status> abort_exchange();
  CoreError lost_with(CoreError e);
  struct PassiveTarget {
    std::string host;
    std::uint16_t port = 0;
  };
  // EPSV or PASV: where the next passive data connection goes.
  Task<Result<PassiveTarget>> passive_target();
  std::string_view passive_verb() const { return mode_ == FtpDataMode::ExtendedPassive ? "EPSV" : "PASV"; }
  // The target the passive command's reply announces, or its error.
  Result<PassiveTarget> target_of(const FtpReply& reply);
  // The passive command and the transfer command in one write (behind `lead`'s commands, their
  // replies read first); the target, or the passive command's error (with the transfer command's
  // own refusal read and settled).
  Task<Result<PassiveTarget>> passive_with(std::string_view verb, std::string_view path, Lead* lead);
  std::optional<PassiveTarget> take_held();
  Task<Result<SocketPtr>> dial_data(std::string host, std::uint16_t port);
  Task<Result<SocketPtr>> accept_active(tcp::acceptor& acceptor);
  void on_idle();
  void keep_resumable(SSL* data_ssl);

  Strand strand_;
  std::string server_name_;
  FtpClientOptions options_;
  IdleWatch watch_;
  std::unique_ptr<FtpStream> control_;
  FtpReplyReader reader_;
  unsigned awaiting_ = 0;  // commands sent whose final reply was not read yet
  // The preliminary (1xx) replies read since the last final one, and when the first of them came:
  // a server that only ever says "wait" is cut off after kMaxPreliminary of them, or once they
  // have spanned the idle time-out.
  unsigned preliminary_run_ = 0;
  std::chrono::steady_clock::time_point preliminary_since_{};
  std::atomic<bool> lost_{false};

  std::shared_ptr<asio::ssl::context> tls_;
  // The TLS session the next data connection resumes: the newest resumable one of a data
  // connection (a TLS 1.3 ticket serves once), else the control connection's.
  SSL_SESSION* resume_ = nullptr;
  bool protect_data_ = false;
  FtpDataMode mode_ = FtpDataMode::Passive;
  bool pasv_peer_rule_ = false;
  // The passive command of this mode has been answered as asked on this session.
  bool passive_works_ = false;
  struct HeldPassive {
    PassiveTarget target;
    std::chrono::steady_clock::time_point since;
  };
  std::optional<HeldPassive> held_;  // a passive port asked for ahead, not used yet
  std::chrono::steady_clock::duration accept_timeout_ = std::chrono::seconds(60);
  std::optional<ResolvedProxy> data_proxy_;
  std::string data_proxy_host_;
  tcp::endpoint peer_, local_;
};

using FtpSessionPtr = std::shared_ptr<FtpSession>;

}  // namespace zav::ftp
