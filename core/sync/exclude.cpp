#include "core/sync/exclude.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "core/text/unicode.hpp"

namespace zav {
namespace {

// Names are short; the limit only stops a pattern full of stars from running away.
constexpr std::uint32_t kMatchLimit = 100000;

bool is_plain(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

}  // namespace

struct ExcludeList::Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  ~Compiled() {
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

std::string exclude_glob_to_regex(std::string_view pattern) {
  std::string out = "(?i)^";
  for (const char ch : pattern) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '*') {
      out += ".*";
    } else if (ch == '?') {
      out += '.';
    } else if (is_plain(c)) {
      out += ch;
    } else {
      // A backslash before any ASCII character that is not a letter or digit makes it literal.
      out += '\\';
      out += ch;
    }
  }
  out += '$';
  return out;
}

ExcludeList::ExcludeList() = default;
ExcludeList::~ExcludeList() = default;
ExcludeList::ExcludeList(ExcludeList&&) noexcept = default;
ExcludeList& ExcludeList::operator=(ExcludeList&&) noexcept = default;

ExcludeList::ExcludeList(std::span<const std::string> patterns) {
  for (const auto& raw : patterns) {
    const std::string_view pattern = text::trim_unicode_space(raw);
    if (pattern.empty()) continue;
    const std::string expression = exclude_glob_to_regex(pattern);
    int error = 0;
    PCRE2_SIZE offset = 0;
    auto compiled = std::make_unique<Compiled>();
    compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_DOTALL | PCRE2_MATCH_INVALID_UTF, &error,
                                   &offset, nullptr);
    if (!compiled->code) continue;
    pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE);  // the interpreter still works without it
    compiled->context = pcre2_match_context_create(nullptr);
    if (!compiled->context) continue;
    pcre2_set_match_limit(compiled->context, kMatchLimit);
    codes_.push_back(std::move(compiled));
  }
}

std::size_t ExcludeList::size() const {
  return codes_.size();
}

bool ExcludeList::excludes(std::string_view name) const {
  for (const auto& c : codes_) {
    // Match data of its own per call, so one list may be matched from several tasks at once.
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(c->code, nullptr);
    if (!data) continue;
    const int rc =
        pcre2_match(c->code, reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0, 0, data, c->context);
    pcre2_match_data_free(data);
    if (rc >= 0) return true;
  }
  return false;
}

}  // namespace zav
