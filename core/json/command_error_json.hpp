// The JSON form of CommandError (core/error.hpp), the error object a failing command answers:
// code, message, retryable, then fingerprint and algorithm only when present.
#pragma once

#include "core/error.hpp"
#include "core/json/json.hpp"

template <>
struct zav::json::Record<zav::CommandError> {
  static constexpr std::string_view name = "CommandError";
  static auto fields() {
    using E = zav::CommandError;
    return std::tuple{field("code", &E::code), field("message", &E::message),
                      field("retryable", &E::retryable), field("fingerprint", &E::fingerprint, omit_null),
                      field("algorithm", &E::algorithm, omit_null)};
  }
};

namespace zav {

// {"code":…,"message":…,"retryable":…[,"fingerprint":…][,"algorithm":…]}: absent fields left out.
std::string command_error_to_json(const CommandError& e);

}  // namespace zav
