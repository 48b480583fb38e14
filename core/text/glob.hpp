// Names matched against patterns users type: wildcard globs ("*.php", "a?c") and plain "contains"
// texts, both case-insensitive, compiled with PCRE2 with every literal character escaped, so "[",
// "(" or "\" in a pattern are only themselves. `NameRegex` is immutable once made and may be used
// from any thread at once (each match takes its own match data). Names may hold any bytes: a name
// that is not valid UTF-8 is matched as far as it is valid and never fails.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace zav {

class NameRegex {
 public:
  // Compiles a PCRE2 expression (UTF, UCP). The error is CoreError::Invalid with the compiler's
  // message (e.g. "missing closing parenthesis at offset 3").
  static Result<NameRegex> compile(std::string_view expression);

  // True when the expression finds a match anywhere in `name` (anchors in the expression decide
  // whether the whole name must match). A match that exceeds the matcher's limits counts as none.
  bool matches(std::string_view name) const;

 private:
  struct Code;
  explicit NameRegex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;
};

// `text` with every character that is not an ASCII letter or digit taken literally.
std::string regex_escape(std::string_view text);

// "(?i)^" + the pattern, "*" as ".*", "?" as ".", everything else literal, + "$": a whole-name,
// case-insensitive wildcard. The pattern is taken as given (callers trim it).
std::string wildcard_expression(std::string_view pattern);

// The trimmed pattern as a wildcard expression, compiled; none when it does not compile.
std::optional<NameRegex> glob_regex(std::string_view pattern);

}  // namespace zav
