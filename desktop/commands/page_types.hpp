// The page's TypeScript names for the C++ types that cross the bridge, derived from the same
// json::Record / Enum / Tagged declarations that the reader and writer follow, so the page's types
// cannot drift from the JSON. Used by the generator of ui/src/generated/commands.ts (zav-page-types).
//
//   bool → boolean; integers and floats → number; std::string → string; std::optional<T> → T | null;
//   std::vector<T> → T[]; string-keyed maps → Record<string, T>; json::Value → unknown;
//   a Record → an interface of its name (keys in declared order; an omit_null key is optional and
//   never null);
//   an Enum → a union of its texts (a named type alias when Enum<E>::name is declared);
//   a Tagged variant → a named union of objects, each with its tag key first.
// A type with a JSON form of its own declares its page type with PageType<T>::ts(PageTypes&).
// Two different types that declare one name is an error the generator reports.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <typeindex>
#include <vector>

#include "core/json/json.hpp"

namespace zav::desktop {

class PageTypes;

template <class T>
struct PageType;  // static std::string ts(PageTypes&);

template <class E>
concept NamedEnum = json::DeclaredEnum<E> && requires {
  { json::Enum<E>::name } -> std::convertible_to<std::string_view>;
};

class PageTypes {
 public:
  // The TypeScript type of T; declares the named types it needs.
  template <class T>
  std::string type_of();

  // The inline object type of a command's arguments: `{ key: T; other?: U | null }`, where a key the
  // page may leave out (optional or defaulted) is marked optional; "Record<string, never>" for none.
  template <class Args>
  std::string arguments_of();

  // Every declared type, sorted by name, each followed by a blank line.
  std::string declarations() const;
  // Names declared twice by different types ("" when none).
  const std::string& problems() const { return problems_; }

 private:
  // Declares `name` once; false when it is declared already (by this type or, an error, another).
  bool claim(std::string_view name, std::type_index type);
  void define(std::string_view name, std::string text) { texts_[std::string(name)] = std::move(text); }

  template <class T>
  std::string record_type();
  template <class E>
  std::string enum_type();
  template <class T>
  std::string tagged_type();
  template <class Fields>
  std::string members(const Fields& fields, std::string_view indent, bool input);

  std::map<std::string, std::type_index> owners_;
  std::map<std::string, std::string> texts_;
  std::string problems_;
};

// A key as TypeScript writes it: bare when it is an identifier, quoted otherwise.
std::string ts_key(std::string_view key);
// A string literal type.
std::string ts_literal(std::string_view text);
// T[] with parentheses where T is a union.
std::string ts_array_of(const std::string& element);

namespace detail {
template <class M>
struct is_vector : std::false_type {};
template <class U>
struct is_vector<std::vector<U>> : std::true_type {};
template <class M>
struct is_string_map : std::false_type {};
template <class U>
struct is_string_map<std::map<std::string, U, std::less<>>> : std::true_type {};
template <class T>
concept HasPageType = requires(PageTypes& p) {
  { PageType<T>::ts(p) } -> std::convertible_to<std::string>;
};
}  // namespace detail

template <class T>
std::string PageTypes::type_of() {
  if constexpr (detail::HasPageType<T>) {
    return PageType<T>::ts(*this);
  } else if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<T>) {
    return "number";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, json::Value>) {
    return "unknown";
  } else if constexpr (json::detail::is_optional<T>::value) {
    return type_of<typename T::value_type>() + " | null";
  } else if constexpr (detail::is_vector<T>::value) {
    return ts_array_of(type_of<typename T::value_type>());
  } else if constexpr (detail::is_string_map<T>::value) {
    return "Record<string, " + type_of<typename T::mapped_type>() + ">";
  } else if constexpr (json::DeclaredRecord<T>) {
    return record_type<T>();
  } else if constexpr (json::DeclaredEnum<T>) {
    return enum_type<T>();
  } else if constexpr (json::DeclaredTagged<T>) {
    return tagged_type<T>();
  } else {
    static_assert(sizeof(T) == 0, "no page type for this type: declare PageType<T>");
  }
}

template <class Fields>
std::string PageTypes::members(const Fields& fields, std::string_view indent, bool input) {
  std::string out;
  std::apply(
      [&](const auto&... f) {
        [[maybe_unused]] auto one = [&](const auto& field) {
          using M = typename std::decay_t<decltype(field)>::member_type;
          const bool may_be_missing =
              input ? (field.has_default || json::detail::is_optional<M>::value) : field.omit_null;
          out += indent;
          out += ts_key(field.key);
          out += may_be_missing ? "?: " : ": ";
          // A key the writer leaves out when empty is never null.
          if constexpr (json::detail::is_optional<M>::value) {
            out += !input && field.omit_null ? type_of<typename M::value_type>() : type_of<M>();
          } else {
            out += type_of<M>();
          }
          out += ";";
        };
        (one(f), ...);
      },
      fields);
  return out;
}

template <class T>
std::string PageTypes::record_type() {
  const std::string_view name = json::Record<T>::name;
  if (claim(name, typeid(T))) {
    std::string body = members(json::detail::fields_of<T>(), "\n  ", false);
    define(name, "export interface " + std::string(name) + " {" + body + (body.empty() ? "}" : "\n}"));
  }
  return std::string(name);
}

template <class E>
std::string PageTypes::enum_type() {
  std::string values;
  for (const auto& v : json::detail::enum_values<E>()) {
    if (!values.empty()) values += " | ";
    values += ts_literal(v.text);
  }
  if constexpr (NamedEnum<E>) {
    const std::string_view name = json::Enum<E>::name;
    if (claim(name, typeid(E))) define(name, "export type " + std::string(name) + " = " + values + ";");
    return std::string(name);
  } else {
    return values;
  }
}

template <class T>
std::string PageTypes::tagged_type() {
  using Tag = json::Tagged<T>;
  const std::string_view name = Tag::name;
  if (claim(name, typeid(T))) {
    std::string text = "export type " + std::string(name) + " =";
    std::apply(
        [&](const auto&... alternative) {
          auto one = [&](const auto& a) {
            std::string fields = members(a.fields, " ", false);
            text += "\n  | { " + ts_key(Tag::tag) + ": " + ts_literal(a.tag) + ";" + fields + " }";
          };
          (one(alternative), ...);
        },
        json::detail::alternatives_of<T>());
    define(name, text + ";");
  }
  return std::string(name);
}

template <class Args>
std::string PageTypes::arguments_of() {
  if constexpr (json::DeclaredRecord<Args>) {
    std::string body = members(json::detail::fields_of<Args>(), " ", true);
    if (!body.empty()) return "{" + body + " }";
  }
  return "Record<string, never>";
}

}  // namespace zav::desktop
