// The one strict JSON reader and writer for every record of the program. Include this header.
//
// Declare a record's fields once; reading and writing both follow the declaration:
//
//   enum class Protocol { Sftp, Ftp };
//   struct KeyFile { std::string path; };
//   struct Password {};
//   using AuthMode = std::variant<Password, KeyFile>;   // or a struct deriving from the variant
//   struct Site {
//     std::string id;
//     Protocol protocol = Protocol::Sftp;
//     std::uint16_t port = 0;
//     AuthMode auth;
//     std::optional<std::string> folder;
//     bool favorite = false;
//   };
//
//   template <> struct zav::EnumTexts<Protocol> {   // beside the enumeration, see core/enum_text.hpp
//     static constexpr std::string_view name = "Protocol";
//     static constexpr EnumText<Protocol> values[] = {{Protocol::Sftp, "sftp"}, {Protocol::Ftp, "ftp"}};
//   };
//   template <> struct zav::json::Tagged<AuthMode> {
//     static constexpr std::string_view name = "AuthMode", tag = "type";
//     static auto alternatives() {
//       return std::tuple{alternative<Password>("password", "Password"),
//                         alternative<KeyFile>("key_file", "KeyFile", field("path", &KeyFile::path))};
//     }
//   };
//   template <> struct zav::json::Record<Site> {
//     static constexpr std::string_view name = "Site";
//     static auto fields() {
//       return std::tuple{field("id", &Site::id), field("protocol", &Site::protocol),
//                         field("port", &Site::port), field("auth", &Site::auth),
//                         field("folder", &Site::folder, defaulted),       // may be missing or null
//                         field("favorite", &Site::favorite, defaulted)};  // may be missing, not null
//     }
//   };
//
//   zav::json::write(site)  -> {"id":"a","protocol":"sftp","port":22,"auth":{"type":"password"},
//                               "folder":null,"favorite":false}
//   zav::json::read<Site>(text) -> Result<Site>; on failure CoreError kind Invalid whose detail is the
//       reader's message, e.g. "invalid type: string \"22\", expected u16 at line 1 column 31".
//   zav::json::decode<Site>(value) -> the same from a Value parsed earlier (command arguments):
//       members taken in the byte order of their names, messages without a position.
//
// Reading rules (the same for every record): keys matched exactly; unknown keys skipped with their
// value; a key given twice fails ("duplicate field `k`"); a missing key fails ("missing field `k`")
// unless the field is defaulted or a std::optional; null only for std::optional members; integers
// only without fraction or exponent and within their width ("invalid value: integer `70000`, expected
// u16", "invalid type: floating point `22.0`, expected u16"); a record may also be given as an array
// of its values in declared order ("invalid length 3, expected struct Site with 6 elements" when it
// ends before a field without default); an enumeration as its text or {"text":null}
// ("unknown variant `x`, expected `sftp` or `ftp`"); a tagged value as an object holding its tag key
// anywhere, or an array beginning with the tag text. Only white space may follow the value.
//
// Writing: compact, every key in declared order, null for empty optionals (or left out with
// omit_null), integers in decimal, floats in shortest round-trip form, texts through append_quoted.
//
// An enumeration without a table beside it may declare zav::json::Enum<E> with the pairs instead
// (see core/json/record.hpp). The stored records (core/store) are declared in
// core/json/store_records.hpp.
//
// Errors never throw; the caller chooses the kind (the store reports an unreadable row as
// CoreError::database(error.detail)). Everything here is reentrant.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json/codec.hpp"
#include "core/json/parse.hpp"
#include "core/json/record.hpp"
#include "core/json/value.hpp"

namespace zav::json {

// Reads a T from its JSON text; errors carry " at line L column C" where the reader knew the place.
template <class T>
std::expected<T, ReadError> read_detailed(std::string_view text) {
  auto parsed = detail::parse_first_value(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  T out{};
  ReadContext c{text, ReadMode::Text, false};
  if (Problem p = Codec<T>::decode(parsed->value, out, c)) return std::unexpected(std::move(*p));
  if (parsed->trailing_at) return std::unexpected(ReadError{"trailing characters", parsed->trailing_at});
  return out;
}

template <class T>
Result<T> read(std::string_view text) {
  auto r = read_detailed<T>(text);
  if (!r) return fail(CoreError::invalid(r.error().text(text)));
  return std::move(*r);
}

// Reads a T from a Value parsed earlier: no positions, members in the byte order of their names.
template <class T>
Result<T> decode(const Value& value) {
  T out{};
  ReadContext c{{}, ReadMode::Value, true};
  if (Problem p = Codec<T>::decode(value, out, c)) return fail(CoreError::invalid(std::move(p->message)));
  return out;
}

template <class T>
void append(std::string& out, const T& value) {
  Codec<T>::encode(out, value);
}

template <class T>
std::string write(const T& value) {
  std::string out;
  Codec<T>::encode(out, value);
  return out;
}

// The Value of a record, as the writer would write it.
template <class T>
Value to_value(const T& value) {
  auto parsed = detail::parse_first_value(write(value));
  return parsed ? std::move(parsed->value) : Value();
}

// Writes one object member by member, for replies assembled by hand:
//   std::string out; ObjectWriter w(out); w.member("port", p.port).member("auth", p.auth); w.close();
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
  template <class V>
  ObjectWriter& member(std::string_view key, const V& value) {
    begin(key);
    Codec<V>::encode(out_, value);
    return *this;
  }
  ObjectWriter& member(std::string_view key, const char* text) {
    begin(key);
    append_quoted(out_, text);
    return *this;
  }
  // A member whose value is JSON text written already.
  ObjectWriter& raw_member(std::string_view key, std::string_view json) {
    begin(key);
    out_ += json;
    return *this;
  }
  void close() { out_.push_back('}'); }

 private:
  void begin(std::string_view key) {
    if (!first_) out_.push_back(',');
    first_ = false;
    append_quoted(out_, key);
    out_.push_back(':');
  }
  std::string& out_;
  bool first_ = true;
};

}  // namespace zav::json
