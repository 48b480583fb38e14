/*
 * Walks the export from one server entry to the next and builds a saved site from each.
 * import_filezilla_sites cuts out the entries, site_of fills a profile, and small readers fetch
 * one element each, with a default where it is missing or does not read; an entry is skipped only
 * for lack of a Host. The views from xml_element_text point into the caller's text, which must
 * outlive them, while profiles get their own strings.
 */
#include "desktop/import/filezilla.hpp"

#include <charconv>
#include <cstdint>

#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"

namespace zav::import {
namespace {

constexpr std::string_view kFolder = "Imported from FileZilla";

// Inserted text is not searched again, so "&amp;amp;" becomes "&amp;" and not "&". `from` must not
// be empty, or the search would never advance.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t at = 0;
  for (;;) {
    auto hit = s.find(from, at);
    if (hit == std::string::npos) break;
    out.append(s, at, hit - at);
    out += to;
    at = hit + from.size();
  }
  out.append(s, at);
  s = std::move(out);
}

// Digits with an optional leading "+", as a number no larger than `max`.
template <class T>
std::optional<T> read_unsigned(std::string_view text, T max) {
  // std::from_chars accepts no leading "+", so one is removed here; a second one, a minus sign or
  // a blank makes the parse fail.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The digits must fill the whole text: "22x" stops early and gives none, and so does "70000" for
  // a 16-bit type, which from_chars reports as out of range.
  if (ec != std::errc{} || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

std::optional<std::string> decoded(std::string_view entry, std::string_view name) {
  auto text = xml_element_text(entry, name);
  if (!text) return std::nullopt;
  return decode_xml_entities(*text);
}

std::optional<std::string> non_empty(std::optional<std::string> s) {
  if (s && s->empty()) return std::nullopt;
  return s;
}

struct ProtocolRow {
  std::string_view text;
  Protocol protocol;
};
constexpr ProtocolRow kProtocols[] = {
    {"1", Protocol::Sftp},
    {"3", Protocol::FtpsImplicit},
    {"4", Protocol::Ftps},
};
constexpr ProtocolRow kOtherProtocol{"", Protocol::Ftp};

// A text outside the table, such as "0", gives plain FTP. Both returns refer to constants of
// static storage, so the reference stays valid.
const ProtocolRow& protocol_of(std::string_view text) {
  for (const auto& row : kProtocols)
    if (row.text == text) return row;
  return kOtherProtocol;
}

AuthMode auth_of(std::string_view logontype, std::string_view entry) {
  if (logontype == "0") return AuthMode::anonymous();
  if (logontype == "2" || logontype == "3") return AuthMode::ask();
  if (logontype == "5") return AuthMode::key_file(decoded(entry, "Keyfile").value_or(""));
  return AuthMode::password();
}

Profile site_of(std::string_view entry, std::string host) {
  Profile p;
  // The site's name is the bare text behind the entry's last tag. When nothing but white space
  // follows that tag, the host serves as the name, which is why `host` is moved from only
  // afterwards.
  auto last = entry.rfind('>');
  auto tail = last == std::string_view::npos ? std::string_view{} : entry.substr(last + 1);
  p.name = decode_xml_entities(text::trim_unicode_space(tail));
  if (p.name.empty()) p.name = host;
  p.folder = std::string(kFolder);
  const auto& protocol = protocol_of(xml_element_text(entry, "Protocol").value_or("0"));
  p.protocol = protocol.protocol;
  p.host = std::move(host);
  auto port_text = xml_element_text(entry, "Port");
  const std::uint16_t default_port = protocol_info(protocol.protocol).default_port;
  p.port = port_text ? read_unsigned<std::uint16_t>(*port_text, 65535).value_or(default_port) : default_port;
  p.auth = auth_of(xml_element_text(entry, "Logontype").value_or("1"), entry);
  if (p.auth.kind() != AuthMode::Kind::Anonymous) p.username = decoded(entry, "User").value_or("");
  // A malformed RemoteDir does not cost the site: remote_path just keeps the profile's default.
  if (auto dir = decoded(entry, "RemoteDir")) p.remote_path = remote_dir_path(*dir);
  p.local_path = non_empty(decoded(entry, "LocalDir"));
  if (auto pasv = xml_element_text(entry, "PasvMode")) p.passive_mode = *pasv != "MODE_ACTIVE";
  p.notes = non_empty(decoded(entry, "Comments"));
  return p;
}

}  // namespace

std::optional<std::string_view> xml_element_text(std::string_view entry, std::string_view name) {
  // The ">" is left off so that a start tag with attributes is found too; the text then begins
  // after the next ">".
  std::string open = "<" + std::string(name);
  auto start = entry.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  auto gt = entry.find('>', start + open.size());
  if (gt == std::string_view::npos) return std::nullopt;
  std::string close = "</" + std::string(name) + ">";
  auto end = entry.find(close, gt + 1);
  if (end == std::string_view::npos) return std::nullopt;
  return text::trim_unicode_space(entry.substr(gt + 1, end - gt - 1));
}

std::string decode_xml_entities(std::string_view text) {
  std::string s(text);
  replace_all(s, "&lt;", "<");
  replace_all(s, "&gt;", ">");
  replace_all(s, "&quot;", "\"");
  replace_all(s, "&apos;", "'");
  // This has to come last: done first, it would turn "&amp;lt;" into "&lt;" and the step for that
  // into "<", decoding twice.
  replace_all(s, "&amp;", "&");
  return s;
}

// The first two numbers are skipped unread, then each name follows its length in bytes. In "1 0 4
// home 5 alice" the loop starts at "4 home 5 alice", takes 4 bytes for "/home", then 5 for
// "/alice". The length lets a name hold blanks: "1 0 7 my docs" gives "/my docs". With "1 0" no
// name is left and the path is "/".
std::optional<std::string> remote_dir_path(std::string_view text) {
  auto first = text.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = text.find(' ', first + 1);
  std::string path;
  std::string_view rest = second == std::string_view::npos ? std::string_view{} : text.substr(second + 1);
  while (!rest.empty()) {
    auto blank = rest.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    auto length = read_unsigned<std::size_t>(rest.substr(0, blank), rest.size());
    rest.remove_prefix(blank + 1);
    // The length is checked again now that its own digits and the blank are gone; substr would
    // otherwise quietly return a shorter name.
    if (!length || *length > rest.size()) return std::nullopt;
    auto name = rest.substr(0, *length);
    // A length that ends inside a character would cut it in two: treated as malformed.
    if (!text::is_valid_utf8(name)) return std::nullopt;
    path += '/';
    path += name;
    rest.remove_prefix(*length);
    // Only the white space before the next length goes; trailing blanks may belong to a name.
    auto trimmed = text::trim_unicode_space(rest);
    // `trimmed` is a view into `rest`, so the distance between their starts is the leading white
    // space alone. A remainder of nothing but white space is dropped whole, which ends the loop.
    rest.remove_prefix(trimmed.empty() ? rest.size()
                                       : static_cast<std::size_t>(trimmed.data() - rest.data()));
  }
  if (path.empty()) path = "/";
  return path;
}

Result<std::vector<Profile>> import_filezilla_sites(std::string_view text) {
  constexpr std::string_view kOpen = "<Server>", kClose = "</Server>";
  std::vector<Profile> sites;
  std::size_t at = 0;
  for (;;) {
    auto open = text.find(kOpen, at);
    if (open == std::string_view::npos) break;
    auto close = text.find(kClose, open + kOpen.size());
    // An entry that is never closed ends the scan; the sites found before it are kept.
    if (close == std::string_view::npos) break;
    auto entry = text.substr(open + kOpen.size(), close - open - kOpen.size());
    at = close + kClose.size();
    auto host = decoded(entry, "Host");
    if (!host) continue;
    sites.push_back(site_of(entry, std::move(*host)));
  }
  if (sites.empty()) return fail(CoreError::invalid("no servers found in the FileZilla export"));
  return sites;
}

}  // namespace zav::import
