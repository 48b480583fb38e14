// The texts of the FTP dialogue, with no I/O: command lines, the passive replies (227, 229), the
// folder of a 257 reply, the FEAT list and the PORT / EPRT arguments. Pure functions, any thread.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/fs/ftp/ftp_reply.hpp"

namespace zav::ftp {

// "VERB arg\r\n" (or "VERB\r\n" without an argument). A line break or NUL anywhere would let the
// argument smuggle a second command: CoreError::Path "line breaks are not allowed in names".
Result<std::string> command_line(std::string_view verb, std::string_view arg = {});
// The same check alone, for an operation that must refuse a name before its first command goes
// out (a transfer's PORT, EPSV or REST, a rename's RNFR).
Status check_argument(std::string_view arg);

// The port of "229 Entering Extended Passive Mode (|||6446|)": the text between the first "(" and
// the following ")", four equal delimiters around the port (RFC 2428). None when it does not read.
std::optional<std::uint16_t> parse_epsv_port(std::string_view text);

struct PassiveAddress {
  boost::asio::ip::address_v4 address;
  std::uint16_t port = 0;
};
// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": the six numbers are the first run of
// comma-separated decimals in the text (parentheses are optional, as some servers leave them out).
std::optional<PassiveAddress> parse_pasv(std::string_view text);

// The folder of a 257 reply: the text between the first '"' and its closing '"', with "" inside
// standing for one '"' (RFC 959 appendix II). None without quotes.
std::optional<std::string> parse_257_path(std::string_view text);

struct Feature {
  std::string name;                  // as sent (upper case by custom, not by rule)
  std::optional<std::string> param;  // the text after the name's first space
  bool operator==(const Feature&) const = default;
};
// The features of a 211 FEAT block: every inner line (not the first and last), leading white space
// dropped; empty lines skipped.
std::vector<Feature> parse_feat(const FtpReply& reply);
// True when a feature is named MLSD (any case) or its upper-case name begins with "MLST".
bool offers_mlsd(const std::vector<Feature>& features);
// True when a feature is named exactly `name` (any case).
bool offers(const std::vector<Feature>& features, std::string_view name);

// "h1,h2,h3,h4,p1,p2" for PORT; "|1|addr|port|" or "|2|addr|port|" for EPRT.
std::string port_argument(const boost::asio::ip::address_v4& address, std::uint16_t port);
std::string eprt_argument(const boost::asio::ip::address& address, std::uint16_t port);

}  // namespace zav::ftp
