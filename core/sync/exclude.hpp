// The leave-out patterns of a comparison: each user text ("*.tmp", "Thumbs.db") becomes one
// case-insensitive PCRE2 expression in which only "*" and "?" are wildcards and every other
// character is matched literally. Patterns apply to an entry's name, never to its path.
// Threads: an ExcludeList is immutable once built and may be matched from several threads.
// Errors: none; an empty or uncompilable pattern is dropped.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zav {

// "(?i)^" + the pattern with "*" → ".*", "?" → ".", everything else escaped + "$".
std::string exclude_glob_to_regex(std::string_view pattern);

class ExcludeList {
 public:
  ExcludeList();
  // Trims each text, drops empty ones and those whose expression does not compile.
  explicit ExcludeList(std::span<const std::string> patterns);
  ~ExcludeList();
  ExcludeList(ExcludeList&&) noexcept;
  ExcludeList& operator=(ExcludeList&&) noexcept;

  // How many expressions were kept.
  std::size_t size() const;
  // True when any expression matches the whole name.
  bool excludes(std::string_view name) const;

 private:
  struct Compiled;
  std::vector<std::unique_ptr<Compiled>> codes_;
};

}  // namespace zav
