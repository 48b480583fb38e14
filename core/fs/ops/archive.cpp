/*
 * Builds a command line as plain text: tar_command quotes the names and joins them after "--",
 * while the folder and archive path, which stand before it, go through quote_operand.
 */
#include "core/fs/ops/archive.hpp"

#include <fmt/format.h>

namespace zav {

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and
    // reopens it: a'b becomes 'a'\''b'.
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

namespace {

// An operand placed before "--" (or given to cd) must not look like an option.
std::string quote_operand(std::string_view path) {
  if (path.starts_with('-')) return shell_quote(fmt::format("./{}", path));
  return shell_quote(path);
}

}  // namespace

std::string tar_command(std::string_view archive, std::span<const std::string> names, std::string_view folder,
                        bool zip) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined.push_back(' ');
    joined += shell_quote(name);
  }
  // The && keeps zip from running in the wrong folder when cd fails.
  if (zip)
    return fmt::format("cd {} && zip -r -q -y {} -- {}", quote_operand(folder), quote_operand(archive),
                       joined);
  return fmt::format("tar -czf {} -C {} -- {}", quote_operand(archive), quote_operand(folder), joined);
}

}  // namespace zav
