/*
 * Builds a LIKE pattern in which typed wildcards match literally: 5% becomes %5\%%.
 */
#include "core/store/history.hpp"

namespace zav {

std::string history_search_pattern(std::string_view search) {
  std::string out = "%";
  for (char c : search) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

}  // namespace zav
