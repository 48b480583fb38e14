#include "core/redact.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <memory>

namespace zav {

namespace {

struct Rule {
  std::string_view pattern;
  std::string_view replacement;
};

// A secret's name stands alone or ends an identifier: after a character that is not a letter or a
// digit ("proxy_password", "x-api-key"), or as the capitalised part of a camelCase word
// ("proxyPassword"); it is never followed by more word characters ("passwords").
#define ZAV_SECRET_NAME                                  \
  R"((?:(?<![\p{L}\p{N}])|(?-i:(?<=\p{Ll})(?=\p{Lu}))))" \
  R"((password|passwd|pwd|passphrase|secret|token|api[_-]?key)\b)"

// Applied in this order; a later rule sees the masks written by an earlier one.
constexpr std::array kRules = {
    // An FTP password command, or the word pass followed by a word anywhere.
    Rule{R"((?i)\bPASS\s+\S+)", "PASS ********"},
    // A named secret: name, separator, then a quoted text or a run of non-blanks.
    Rule{"(?i)" ZAV_SECRET_NAME R"((\s*[:=]\s*)("[^"]*+"|'[^']*+'|\S++))", "$1$2********"},
    // The same names as JSON members ("password": "x y"); the value ends at its closing quote, or at
    // the JSON delimiters when it is not a string, so the rest of a compact document stays readable.
    // Possessive repeats: a long value must not exhaust the matcher's stack.
    Rule{"(?i)" ZAV_SECRET_NAME R"(("\s*:\s*)("(?:[^"\\]++|\\.)*+"|[^\s,}\]]++))", "$1$2********"},
    // HTTP authorisation credentials.
    Rule{R"((?i)\b(bearer|basic)\s+[A-Za-z0-9._~+/=-]{8,})", "$1 ********"},
    // A password in a URL, whatever the scheme's case and even after an empty user name. It may
    // itself hold "@": everything up to the last "@" before the host (and before any "/" or blank)
    // is masked, so no part of the password leaks.
    Rule{R"((?i)([a-z][a-z0-9+.-]*://[^\s:/@]*):[^\s/]+@)", "$1:********@"},
    // "user:password@host" without a scheme (an endpoint typed that way), starting a word.
    Rule{R"((?<![^\s"'(<\[{,;=])([^\s:/@"'<>()\[\]{},;=]+):[^\s/]+@)", "$1:********@"},
    // Private-key blocks; a block cut off before its end line is masked to the end of the text.
    Rule{R"(-----BEGIN [A-Z ]*PRIVATE KEY-----[\s\S]*?(?:-----END [A-Z ]*PRIVATE KEY-----|\z))",
         "[REDACTED PRIVATE KEY]"},
};
#undef ZAV_SECRET_NAME

// A pathological text must not stall a logging thread; beyond these a scan gives up (see below).
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;

struct CodeDeleter {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); }
};

struct Compiled {
  std::array<std::unique_ptr<pcre2_code, CodeDeleter>, kRules.size()> codes;
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> context;

  Compiled() {
    context.reset(pcre2_match_context_create(nullptr));
    pcre2_set_match_limit(context.get(), kMatchLimit);
    pcre2_set_depth_limit(context.get(), kDepthLimit);
    for (std::size_t i = 0; i < kRules.size(); ++i) {
      int err = 0;
      PCRE2_SIZE offset = 0;
      // UCP: \b, \s and \S follow Unicode. MATCH_INVALID_UTF: texts from servers may hold any bytes.
      pcre2_code* code =
          pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kRules[i].pattern.data()), kRules[i].pattern.size(),
                        PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &err, &offset, nullptr);
      if (code == nullptr) std::abort();            // the patterns are constants: a failure is a build fault
      pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // without JIT the interpreter still works
      codes[i].reset(code);
    }
  }
};

const Compiled& compiled() {
  static const Compiled c;  // thread-safe one-time initialisation
  return c;
}

// One rule over the whole text; false when the scan failed (a match limit was reached).
bool substitute(const pcre2_code* code, const pcre2_match_context* ctx, std::string_view replacement,
                std::string& text, std::string& out) {
  std::uint32_t options =
      PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_SUBSTITUTE_UNSET_EMPTY;
  out.resize(text.size() + 64);
  for (int attempt = 0; attempt < 3; ++attempt) {
    PCRE2_SIZE out_len = out.size();
    const int rc = pcre2_substitute(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, options,
                                    nullptr, const_cast<pcre2_match_context*>(ctx),
                                    reinterpret_cast<PCRE2_SPTR>(replacement.data()), replacement.size(),
                                    reinterpret_cast<PCRE2_UCHAR*>(out.data()), &out_len);
    if (rc == 0) return true;  // nothing matched: the text stays as it is
    if (rc > 0) {
      out.resize(out_len);
      text.swap(out);
      return true;
    }
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT && (options & PCRE2_NO_JIT) == 0) {
      // The interpreter keeps its backtracking on the heap and gets further than JIT's stack.
      options |= PCRE2_NO_JIT;
      continue;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) return false;
    out.resize(out_len);  // the needed length, thanks to OVERFLOW_LENGTH
  }
  return false;
}

}  // namespace

std::string redact_text(std::string_view input) {
  const Compiled& c = compiled();
  std::string text(input);
  std::string scratch;
  for (std::size_t i = 0; i < kRules.size(); ++i) {
    if (!substitute(c.codes[i].get(), c.context.get(), kRules[i].replacement, text, scratch)) {
      // A text the scanner cannot finish might still hold a secret: show none of it.
      return "[REDACTED: text too complex to mask]";
    }
  }
  return text;
}

}  // namespace zav
