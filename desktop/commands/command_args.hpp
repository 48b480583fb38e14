// Unpacking a command's arguments by key. A command's arguments are one json::Record (`Args`) whose
// fields are the argument keys in the table's order; NoArgs for a command without any.
//
// Keys are taken left to right in declared order and the first failure stops the unpacking:
//   - a key the record does not name is ignored; a key given twice fails with its reader's
//     "duplicate field `k`";
//   - a missing key, or null, is "none" for a std::optional field; a missing key keeps the default of
//     a `defaulted` field; any other missing key fails with
//     "invalid args `{key}` for command `{cmd}`: command {cmd} missing required key {key}";
//   - a value its field's reader refuses fails with "invalid args `{key}` for command `{cmd}`: " and
//     the reader's message (e.g. "invalid value: integer `70000`, expected u16").
// The texts go to the page as they are (plain text, not a CommandError). Argument values never
// appear in any log.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <tuple>

#include "core/json/json.hpp"

namespace zav::desktop {

// The arguments of a command that takes none.
struct NoArgs {};

std::string missing_argument_text(std::string_view command, std::string_view key);
std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view reason);
// Arguments that are not a JSON object at all (the bridge refuses those before they get here).
std::string arguments_not_object_text(std::string_view command);

namespace detail {

// The key appears more than once among the object's members.
bool repeated(const json::Value& object, std::string_view key);

template <class Args, class F>
bool unpack_field(std::string_view command, const json::Value& args, const F& f, Args& out,
                  std::string& failure) {
  using M = typename F::member_type;
  const json::Value* value = args.find(f.key);
  if (!value) {
    if (f.has_default) {
      if (f.default_value) out.*f.member = *f.default_value;
      return true;
    }
    if constexpr (json::detail::is_optional<M>::value) {
      out.*f.member = std::nullopt;
      return true;
    }
    failure = missing_argument_text(command, f.key);
    return false;
  }
  if (repeated(args, f.key)) {
    failure = invalid_argument_text(command, f.key, json::msg::duplicate_field(f.key));
    return false;
  }
  const json::ReadContext context{{}, json::ReadMode::Value, true};
  if (json::Problem p = json::Codec<M>::decode(*value, out.*f.member, context)) {
    failure = invalid_argument_text(command, f.key, p->message);
    return false;
  }
  return true;
}

}  // namespace detail

template <class Args>
std::expected<Args, std::string> unpack_args(std::string_view command, const json::Value& args) {
  if (!args.is_object()) return std::unexpected(arguments_not_object_text(command));
  Args out{};
  if constexpr (json::DeclaredRecord<Args>) {
    std::string failure;
    const bool ok = std::apply(
        [&](const auto&... f) { return (detail::unpack_field(command, args, f, out, failure) && ...); },
        json::detail::fields_of<Args>());
    if (!ok) return std::unexpected(std::move(failure));
  }
  return out;
}

}  // namespace zav::desktop
