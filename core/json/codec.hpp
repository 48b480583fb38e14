// The typed readers and writers behind core/json/json.hpp: one Codec<T> per kind of C++ type
// (bool, integers by width, floats, strings, optionals, vectors, string-keyed maps, Value, and the
// declared records, enumerations and tagged variants of core/json/record.hpp).
// A type with a JSON form of its own may specialise zav::json::Codec<T> with the same two functions.
//
// Reading happens in one of three modes, which decide only how errors are placed and the order in which
// an object's members are taken:
//   Text    - reading a parsed text: members in document order, errors carry an offset in the text,
//             placed where a streaming reader would have stopped.
//   Value   - reading a Value that was parsed earlier (command arguments): members in the byte order
//             of their names, errors carry no position.
//   Content - the fields of a tagged alternative, which the reader takes after it has seen the whole
//             object: no position (the enclosing record places the error), members in the order of the
//             mode it came from.
// Codecs are stateless; reading never throws and leaves the target unspecified on failure.
#pragma once

#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/json/escape.hpp"
#include "core/json/number.hpp"
#include "core/json/read_error.hpp"
#include "core/json/record.hpp"
#include "core/json/value.hpp"

namespace zav::json {

enum class ReadMode : std::uint8_t { Text, Value, Content };

struct ReadContext {
  std::string_view text;  // the source text (Text mode, and Content mode below it)
  ReadMode mode = ReadMode::Value;
  bool sorted = true;  // members in the byte order of their names
  ReadContext content() const { return {text, ReadMode::Content, sorted}; }
};

// Empty on success.
using Problem = std::optional<ReadError>;

template <class T>
struct Codec;

namespace detail {

std::size_t skip_white_space(std::string_view text, std::size_t offset);
// An error at an offset (kept in Text mode only).
Problem error_at(std::size_t offset, std::string message, const ReadContext& c);
// After a scalar, or before a container: where the reader is when it sees the value is wrong.
Problem error_at_value(const Value& v, std::string message, const ReadContext& c);
Problem type_error(const Value& v, std::string_view expected, const ReadContext& c);
// After the closing bracket of the container.
Problem error_after(const Value& container, std::string message, const ReadContext& c);
Problem error_at_key(const Value::Member& m, std::string message, const ReadContext& c);
// Give an unplaced error from a member value or array element the position the enclosing container
// had reached; errors that already have one keep it.
void place_after_member(Problem& p, const Value& member_value, const ReadContext& c);
void place_after_element(Problem& p, const Value& element, const ReadContext& c);
std::vector<const Value::Member*> member_order(const Value& object, const ReadContext& c);
std::optional<ReadError> find_duplicate_key(const Value& v, std::string_view text, bool placed);

template <class T>
Problem decode_fresh(const Value& v, T& out, const ReadContext& c) {
  T tmp{};
  Problem p = Codec<T>::decode(v, tmp, c);
  if (!p) out = std::move(tmp);
  return p;
}

template <class Tuple, class F>
Problem with_element(const Tuple& t, std::size_t index, F&& f) {
  Problem result;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((I == index ? (void)(result = f(std::get<I>(t))) : void()), ...);
  }
  (std::make_index_sequence<std::tuple_size_v<Tuple>>{});
  return result;
}

template <class Tuple>
std::size_t field_index(const Tuple& fields, std::string_view key) {
  std::size_t found = std::tuple_size_v<Tuple>;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((std::get<I>(fields).key == key ? (found = I, true) : false) || ...);
  }
  (std::make_index_sequence<std::tuple_size_v<Tuple>>{});
  return found;
}

template <class M>
struct is_optional : std::false_type {};
template <class M>
struct is_optional<std::optional<M>> : std::true_type {};

// A missing field takes its default; else a missing optional reads as none (objects only), and anything
// else is the error `missing` gives.
template <class Owner, class M, class Missing>
Problem fill_missing(const Field<Owner, M>& f, Owner& out, bool optional_is_none, Missing&& missing) {
  if (f.has_default) {
    if (f.default_value) out.*f.member = *f.default_value;
    return {};
  }
  if constexpr (is_optional<M>::value) {
    if (optional_is_none) {
      out.*f.member = std::nullopt;
      return {};
    }
  }
  return missing();
}

template <class Owner, class Fields>
Problem decode_fields_from_object(const Value& object, std::span<const Value::Member* const> members,
                                  Owner& out, const Fields& fields, const ReadContext& c) {
  constexpr std::size_t n = std::tuple_size_v<Fields>;
  std::array<bool, n> seen{};
  std::vector<std::string_view> unknown;
  for (const Value::Member* m : members) {
    std::size_t i = field_index(fields, m->key);
    bool repeated = false;
    if (i < n) {
      repeated = seen[i];
      seen[i] = true;
    } else {
      for (auto k : unknown)
        repeated = repeated || k == m->key;
      unknown.push_back(m->key);
    }
    if (repeated) return error_at_key(*m, msg::duplicate_field(m->key), c);
    if (i == n) continue;
    Problem p =
        with_element(fields, i, [&](const auto& f) { return decode_fresh(m->value, out.*f.member, c); });
    if (p) {
      place_after_member(p, m->value, c);
      return p;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (seen[i]) continue;
    Problem p = with_element(fields, i, [&](const auto& f) {
      return fill_missing(f, out, true, [&] { return error_after(object, msg::missing_field(f.key), c); });
    });
    if (p) return p;
  }
  return {};
}

// `whole` is the array the items come from (for placing errors); `what` names the record in messages.
template <class Owner, class Fields>
Problem decode_fields_from_array(const Value& whole, std::span<const Value> items, Owner& out,
                                 const Fields& fields, std::string_view what, const ReadContext& c) {
  constexpr std::size_t n = std::tuple_size_v<Fields>;
  for (std::size_t i = 0; i < n; ++i) {
    Problem p = with_element(fields, i, [&](const auto& f) -> Problem {
      if (i < items.size()) {
        Problem q = decode_fresh(items[i], out.*f.member, c);
        place_after_element(q, items[i], c);
        return q;
      }
      return fill_missing(f, out, false, [&] {
        return error_after(whole, msg::invalid_length(i, msg::with_elements(what, n)), c);
      });
    });
    if (p) return p;
  }
  if (items.size() > n) {
    switch (c.mode) {
      case ReadMode::Text:
        return error_at(items[n].begin_offset() + 1, "trailing characters", c);
      case ReadMode::Value:
        return ReadError{msg::invalid_length(items.size(), "fewer elements in array"), std::nullopt};
      case ReadMode::Content:
        return ReadError{msg::invalid_length(items.size(), msg::in_sequence(n)), std::nullopt};
    }
  }
  return {};
}

template <class Owner, class Fields>
void encode_fields(std::string& out, const Owner& v, const Fields& fields, bool first) {
  std::apply(
      [&](const auto&... f) {
        [[maybe_unused]] auto one = [&](const auto& fd) {
          const auto& member = v.*fd.member;
          using M = std::remove_cvref_t<decltype(member)>;
          if constexpr (is_optional<M>::value) {
            if (fd.omit_null && !member) return;
          }
          if (!first) out.push_back(',');
          first = false;
          append_quoted(out, fd.key);
          out.push_back(':');
          Codec<M>::encode(out, member);
        };
        (one(f), ...);
      },
      fields);
}

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_signed_v<T>) {
    return sizeof(T) == 1 ? "i8" : sizeof(T) == 2 ? "i16" : sizeof(T) == 4 ? "i32" : "i64";
  } else {
    return sizeof(T) == 1 ? "u8" : sizeof(T) == 2 ? "u16" : sizeof(T) == 4 ? "u32" : "u64";
  }
}

void encode_value(std::string& out, const Value& v);

}  // namespace detail

template <>
struct Codec<bool> {
  static Problem decode(const Value& v, bool& out, const ReadContext& c) {
    if (!v.is_bool()) return detail::type_error(v, "a boolean", c);
    out = v.as_bool();
    return {};
  }
  static void encode(std::string& out, bool v) { out += v ? "true" : "false"; }
};

template <class T>
requires(std::integral<T> && !std::same_as<T, bool>) struct Codec<T> {
  static constexpr std::string_view name = detail::integer_name<T>();
  static Problem decode(const Value& v, T& out, const ReadContext& c) {
    if (v.kind() == Value::Kind::UInt) {
      std::uint64_t u = v.as_uint();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        out = static_cast<T>(u);
        return {};
      }
      return detail::error_at_value(v, msg::invalid_value("integer `" + std::to_string(u) + "`", name), c);
    }
    if (v.kind() == Value::Kind::Int) {
      std::int64_t i = v.as_int();
      if constexpr (std::is_signed_v<T>) {
        if (i >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
          out = static_cast<T>(i);
          return {};
        }
      }
      return detail::error_at_value(v, msg::invalid_value("integer `" + std::to_string(i) + "`", name), c);
    }
    return detail::type_error(v, name, c);
  }
  static void encode(std::string& out, T v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
  }
};

template <class T>
requires std::floating_point<T>
struct Codec<T> {
  static Problem decode(const Value& v, T& out, const ReadContext& c) {
    if (!v.is_number()) return detail::type_error(v, sizeof(T) == 4 ? "f32" : "f64", c);
    out = static_cast<T>(v.as_double());
    return {};
  }
  // Not-a-number and the infinities have no JSON form: null.
  static void encode(std::string& out, T v) {
    if (v != v || v - v != v - v) {
      out += "null";
      return;
    }
    append_float(out, static_cast<double>(v));
  }
};

template <>
struct Codec<std::string> {
  static Problem decode(const Value& v, std::string& out, const ReadContext& c) {
    if (!v.is_string()) return detail::type_error(v, "a string", c);
    out = v.as_string();
    return {};
  }
  static void encode(std::string& out, std::string_view v) { append_quoted(out, v); }
};

template <>
struct Codec<Value> {
  // Any value; a key repeated anywhere inside it is still refused.
  static Problem decode(const Value& v, Value& out, const ReadContext& c) {
    if (auto dup = detail::find_duplicate_key(v, c.text, c.mode == ReadMode::Text)) return dup;
    out = v;
    return {};
  }
  static void encode(std::string& out, const Value& v) { detail::encode_value(out, v); }
};

template <class U>
struct Codec<std::optional<U>> {
  static Problem decode(const Value& v, std::optional<U>& out, const ReadContext& c) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    U tmp{};
    Problem p = Codec<U>::decode(v, tmp, c);
    if (!p) out = std::move(tmp);
    return p;
  }
  static void encode(std::string& out, const std::optional<U>& v) {
    if (v)
      Codec<U>::encode(out, *v);
    else
      out += "null";
  }
};

template <class U>
struct Codec<std::vector<U>> {
  static Problem decode(const Value& v, std::vector<U>& out, const ReadContext& c) {
    if (!v.is_array()) return detail::type_error(v, "a sequence", c);
    out.clear();
    out.reserve(v.items().size());
    for (const auto& item : v.items()) {
      U tmp{};
      Problem p = Codec<U>::decode(item, tmp, c);
      if (p) {
        detail::place_after_element(p, item, c);
        return p;
      }
      out.push_back(std::move(tmp));
    }
    return {};
  }
  static void encode(std::string& out, const std::vector<U>& v) {
    out.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out.push_back(',');
      Codec<U>::encode(out, v[i]);
    }
    out.push_back(']');
  }
};

template <class U>
struct Codec<std::map<std::string, U, std::less<>>> {
  using Map = std::map<std::string, U, std::less<>>;
  static Problem decode(const Value& v, Map& out, const ReadContext& c) {
    if (!v.is_object()) return detail::type_error(v, "a map", c);
    out.clear();
    for (const Value::Member* m : detail::member_order(v, c)) {
      if (out.contains(m->key)) return detail::error_at_key(*m, msg::duplicate_field(m->key), c);
      U tmp{};
      Problem p = Codec<U>::decode(m->value, tmp, c);
      if (p) {
        detail::place_after_member(p, m->value, c);
        return p;
      }
      out.emplace(m->key, std::move(tmp));
    }
    return {};
  }
  static void encode(std::string& out, const Map& v) {
    out.push_back('{');
    bool first = true;
    for (const auto& [k, x] : v) {
      if (!first) out.push_back(',');
      first = false;
      append_quoted(out, k);
      out.push_back(':');
      Codec<U>::encode(out, x);
    }
    out.push_back('}');
  }
};

template <DeclaredRecord T>
struct Codec<T> {
  static Problem decode(const Value& v, T& out, const ReadContext& c) {
    const auto& fields = detail::fields_of<T>();
    if (v.is_object()) {
      auto order = detail::member_order(v, c);
      return detail::decode_fields_from_object(v, order, out, fields, c);
    }
    // Appended, not "struct " + name: g++ 12 reports a false out-of-bounds copy for the operator+ form.
    std::string what = "struct ";
    what += Record<T>::name;
    if (v.is_array()) return detail::decode_fields_from_array(v, v.items(), out, fields, what, c);
    return detail::type_error(v, what, c);
  }
  static void encode(std::string& out, const T& v) {
    out.push_back('{');
    detail::encode_fields(out, v, detail::fields_of<T>(), true);
    out.push_back('}');
  }
};

template <DeclaredEnum E>
struct Codec<E> {
  static Problem decode(const Value& v, E& out, const ReadContext& c) {
    const auto values = detail::enum_values<E>();
    auto unknown = [&](std::string_view found) {
      std::vector<std::string_view> texts;
      for (const auto& e : values)
        texts.push_back(e.text);
      return msg::unknown_variant(found, texts);
    };
    auto pick = [&](std::string_view s) -> const EnumText<E>* {
      for (const auto& e : values)
        if (e.text == s) return &e;
      return nullptr;
    };
    const bool text_mode = c.mode == ReadMode::Text;
    if (v.is_string()) {
      if (const auto* e = pick(v.as_string())) {
        out = e->value;
        return {};
      }
      return detail::error_at_value(v, unknown(v.as_string()), c);
    }
    if (v.is_object()) {
      // {"text": null}: the text as the only key.
      const auto& ms = v.members();
      if (ms.empty() && text_mode) return detail::error_at(v.end_offset(), "expected value", c);
      if (ms.size() != 1 && !text_mode)
        return ReadError{msg::invalid_value("map", "map with a single key"), {}};
      const auto* e = pick(ms[0].key);
      if (!e) return detail::error_at(ms[0].key_end, unknown(ms[0].key), c);
      if (!ms[0].value.is_null()) return detail::type_error(ms[0].value, "unit", c);
      if (ms.size() > 1)
        return detail::error_at(detail::skip_white_space(c.text, ms[0].value.end_offset()), "expected value",
                                c);
      out = e->value;
      return {};
    }
    if (text_mode) return detail::error_at(v.begin_offset() + 1, "expected value", c);
    return detail::type_error(v, "string or map", c);
  }
  static void encode(std::string& out, E v) { append_quoted(out, json::to_text(v)); }
};

template <DeclaredTagged T>
struct Codec<T> {
  static Problem decode(const Value& v, T& out, const ReadContext& c) {
    using D = Tagged<T>;
    const auto& alts = detail::alternatives_of<T>();
    constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(alts)>>;
    std::array<std::string_view, n> tags{};
    std::apply(
        [&](const auto&... a) {
          std::size_t i = 0;
          ((tags[i++] = a.tag), ...);
        },
        alts);
    std::size_t which = n;
    auto read_tag = [&](const Value& t) -> Problem {
      if (!t.is_string()) return detail::type_error(t, "variant identifier", c);
      for (std::size_t i = 0; i < n; ++i)
        if (tags[i] == t.as_string()) {
          which = i;
          return {};
        }
      return detail::error_at_value(t, msg::unknown_variant(t.as_string(), tags), c);
    };
    if (v.is_object()) {
      std::vector<const Value::Member*> body;
      const Value::Member* tag = nullptr;
      for (const Value::Member* m : detail::member_order(v, c)) {
        if (m->key != D::tag) {
          body.push_back(m);
          continue;
        }
        if (tag) return detail::error_at_key(*m, msg::duplicate_field(D::tag), c);
        tag = m;
        if (auto p = read_tag(m->value)) return p;
      }
      if (!tag) return detail::error_after(v, msg::missing_field(D::tag), c);
      return detail::with_element(alts, which, [&](const auto& alt) -> Problem {
        typename std::remove_cvref_t<decltype(alt)>::type held{};
        Problem p = detail::decode_fields_from_object(v, body, held, alt.fields, c.content());
        if (!p) out.template emplace<decltype(held)>(std::move(held));
        return p;
      });
    }
    if (v.is_array()) {
      if (v.items().empty()) return detail::error_after(v, msg::missing_field(D::tag), c);
      if (auto p = read_tag(v.items()[0])) return p;
      auto rest = std::span<const Value>(v.items()).subspan(1);
      return detail::with_element(alts, which, [&](const auto& alt) -> Problem {
        typename std::remove_cvref_t<decltype(alt)>::type held{};
        const std::string what = "struct variant " + std::string(D::name) + "::" + std::string(alt.name);
        Problem p = detail::decode_fields_from_array(v, rest, held, alt.fields, what, c.content());
        if (!p) out.template emplace<decltype(held)>(std::move(held));
        return p;
      });
    }
    return detail::type_error(v, "internally tagged enum " + std::string(D::name), c);
  }

  static void encode(std::string& out, const T& v) {
    const auto& held = detail::as_variant(v);
    std::apply(
        [&](const auto&... alt) {
          auto one = [&](const auto& a) {
            using Alt = typename std::remove_cvref_t<decltype(a)>::type;
            if (!std::holds_alternative<Alt>(held)) return;
            out.push_back('{');
            append_quoted(out, Tagged<T>::tag);
            out.push_back(':');
            append_quoted(out, a.tag);
            detail::encode_fields(out, std::get<Alt>(held), a.fields, false);
            out.push_back('}');
          };
          (one(alt), ...);
        },
        detail::alternatives_of<T>());
  }
};

}  // namespace zav::json
