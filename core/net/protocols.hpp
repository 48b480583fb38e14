// The protocols a site can use and every fact about each, in one table (`kProtocolTable`): its
// stored text, its family (which backend serves it), its default port, its TLS, and which site
// options it allows. The store, the site checks, the connector, the engine's keys and the
// backends all read this table, and the page gets it in `app_info`'s answer; adding a protocol is
// one enumerator and one row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/enum_text.hpp"

namespace zav {

enum class Protocol : std::uint8_t { Sftp, Ftp, Ftps, FtpsImplicit, S3, Webdavs, Webdav, Device };

// Which backend serves the protocol.
enum class ProtocolFamily : std::uint8_t { Sftp, Ftp, WebDav, S3, Device };
template <>
struct EnumTexts<ProtocolFamily> {
  static constexpr std::string_view name = "ProtocolFamily";
  static constexpr EnumText<ProtocolFamily> values[] = {{ProtocolFamily::Sftp, "sftp"},
                                                        {ProtocolFamily::Ftp, "ftp"},
                                                        {ProtocolFamily::WebDav, "webdav"},
                                                        {ProtocolFamily::S3, "s3"},
                                                        {ProtocolFamily::Device, "device"}};
};
static_assert(enum_texts_complete(ProtocolFamily::Device));

// None: clear text (SSH brings its own); Explicit: upgraded after the greeting; Implicit: from the
// start (an S3 site on port 80 or 9000 is plain HTTP, see core/connector/site_urls.hpp).
enum class Tls : std::uint8_t { None, Explicit, Implicit };
template <>
struct EnumTexts<Tls> {
  static constexpr std::string_view name = "Tls";
  static constexpr EnumText<Tls> values[] = {
      {Tls::None, "none"}, {Tls::Explicit, "explicit"}, {Tls::Implicit, "implicit"}};
};
static_assert(enum_texts_complete(Tls::Implicit));

struct ProtocolInfo {
  Protocol protocol;
  std::string_view text;      // stored and exchanged form
  std::string_view key_name;  // in connection keys ("Sftp|host|…")
  ProtocolFamily family;
  std::uint16_t default_port;
  Tls tls;
  bool proxy_allowed;      // through the site's SOCKS5 / HTTP CONNECT proxy
  bool key_login_allowed;  // key file and SSH agent logins
  bool anonymous_allowed;
};

// clang-format off
inline constexpr std::array<ProtocolInfo, 8> kProtocolTable{{
  // protocol                text             key name        family                  port  tls            proxy  keys   anon
  {Protocol::Sftp,         "sftp",          "Sftp",         ProtocolFamily::Sftp,   22,   Tls::None,     true,  true,  false},
  {Protocol::Ftp,          "ftp",           "Ftp",          ProtocolFamily::Ftp,    21,   Tls::None,     true,  false, true},
  {Protocol::Ftps,         "ftps",          "Ftps",         ProtocolFamily::Ftp,    21,   Tls::Explicit, true,  false, true},
  {Protocol::FtpsImplicit, "ftps_implicit", "FtpsImplicit", ProtocolFamily::Ftp,    990,  Tls::Implicit, false, false, true},
  {Protocol::S3,           "s3",            "S3",           ProtocolFamily::S3,     443,  Tls::Implicit, false, false, false},
  {Protocol::Webdavs,      "webdavs",       "Webdavs",      ProtocolFamily::WebDav, 443,  Tls::Implicit, false, false, false},
  {Protocol::Webdav,       "webdav",        "Webdav",       ProtocolFamily::WebDav, 80,   Tls::None,     false, false, false},
  {Protocol::Device,       "device",        "Device",       ProtocolFamily::Device, 0,    Tls::None,     false, false, false},
}};
// clang-format on

constexpr bool protocol_rows_in_order() {
  for (std::size_t i = 0; i < kProtocolTable.size(); ++i)
    if (static_cast<std::size_t>(kProtocolTable[i].protocol) != i) return false;
  return true;
}
static_assert(protocol_rows_in_order(), "one row per Protocol, in declaration order");
static_assert(static_cast<std::size_t>(Protocol::Device) + 1 == kProtocolTable.size(),
              "every Protocol has a row");

constexpr const ProtocolInfo& protocol_info(Protocol p) {
  return kProtocolTable[static_cast<std::size_t>(p)];
}

// The texts come from the table (to_text / from_text as for every enumeration).
template <>
struct EnumTexts<Protocol> {
  static constexpr std::string_view name = "Protocol";
  static constexpr auto values = [] {
    std::array<EnumText<Protocol>, kProtocolTable.size()> texts{};
    for (std::size_t i = 0; i < texts.size(); ++i)
      texts[i] = {kProtocolTable[i].protocol, kProtocolTable[i].text};
    return texts;
  }();
};
static_assert(enum_texts_complete(Protocol::Device));

}  // namespace zav
