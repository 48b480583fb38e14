/*
 * Turns a user's wildcard into a PCRE2 expression, compiles it and matches names against it.
 * glob_regex chains the steps: trim, wildcard_expression, then NameRegex::compile, whose error it
 * reduces to an empty optional. The compiled code and its match limits live together in one shared
 * Code object that matches only reads.
 */
#include "core/text/glob.hpp"

// Must come before pcre2.h, which uses it to map the unsuffixed names to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "core/text/unicode.hpp"

namespace zav {

namespace {

// A user's pattern must not stall a walk: past these a name counts as not matching.
constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::uint32_t kDepthLimit = 10'000;

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

// Owns both PCRE2 objects. Their free functions accept null, so a half-filled Code can be
// destroyed.
struct NameRegex::Code {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  ~Code() {
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

Result<NameRegex> NameRegex::compile(std::string_view expression) {
  int err = 0;
  PCRE2_SIZE offset = 0;
  // MATCH_INVALID_UTF: names from servers may hold any bytes.
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &err, &offset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR buffer[256];
    int n = pcre2_get_error_message(err, buffer, sizeof buffer);
    std::string text = n > 0 ? std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n))
                             : "cannot compile the expression";
    return fail(CoreError::invalid(text + " at offset " + std::to_string(offset)));
  }
  // Ownership passes to Code at once, so the early return below also frees the compiled
  // expression.
  auto owned = std::make_shared<Code>();
  owned->code = code;
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // without JIT the interpreter still works
  owned->context = pcre2_match_context_create(nullptr);
  if (owned->context == nullptr) return fail(CoreError::invalid("out of memory for the expression"));
  pcre2_set_match_limit(owned->context, kMatchLimit);
  pcre2_set_depth_limit(owned->context, kDepthLimit);
  return NameRegex(std::move(owned));
}

bool NameRegex::matches(std::string_view name) const {
  // One offset pair is enough because only the fact of a match is used.
  pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
  if (data == nullptr) return false;
  const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0, 0, data,
                             code_->context);
  pcre2_match_data_free(data);
  // Zero also means a match: PCRE2 returns it when the expression has more groups than the single
  // pair can hold. Negative values cover both no match and errors such as an exceeded limit.
  return rc >= 0;
}

std::string regex_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    // Bytes of multi-byte characters stay as they are; every other non-alphanumeric is escaped,
    // which PCRE2 always reads as the character itself.
    if (!is_ascii_alnum(c) && static_cast<unsigned char>(c) < 0x80) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// "a?.txt" becomes "(?i)^a.\.txt$". In UTF mode the "." made from "?" takes one whole character,
// so it also matches a two-byte "é".
std::string wildcard_expression(std::string_view pattern) {
  std::string out = "(?i)^";
  for (char c : pattern) {
    if (c == '*')
      out += ".*";
    else if (c == '?')
      out += '.';
    else
      out += regex_escape(std::string_view(&c, 1));
  }
  out += '$';
  return out;
}

// A blank pattern trims to nothing and still compiles, as "(?i)^$", which matches an empty name.
std::optional<NameRegex> glob_regex(std::string_view pattern) {
  auto compiled = NameRegex::compile(wildcard_expression(text::trim_unicode_space(pattern)));
  if (!compiled) return std::nullopt;
  return std::move(*compiled);
}

}  // namespace zav
