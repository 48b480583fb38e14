#include "core/json/pretty.hpp"

#include <algorithm>
#include <vector>

#include "core/json/codec.hpp"
#include "core/json/escape.hpp"

namespace zav::json {
namespace {

void indent(std::string& out, int level) {
  out += '\n';
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}

void write_at(std::string& out, const Value& v, int level) {
  if (v.is_array()) {
    if (v.items().empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const auto& item : v.items()) {
      if (!first) out += ',';
      first = false;
      indent(out, level + 1);
      write_at(out, item, level + 1);
    }
    indent(out, level);
    out += ']';
    return;
  }
  if (v.is_object()) {
    if (v.members().empty()) {
      out += "{}";
      return;
    }
    std::vector<const Value::Member*> sorted;
    sorted.reserve(v.members().size());
    for (const auto& m : v.members())
      sorted.push_back(&m);
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->key < b->key; });
    out += '{';
    bool first = true;
    for (const auto* m : sorted) {
      if (!first) out += ',';
      first = false;
      indent(out, level + 1);
      append_quoted(out, m->key);
      out += ": ";
      write_at(out, m->value, level + 1);
    }
    indent(out, level);
    out += '}';
    return;
  }
  Codec<Value>::encode(out, v);
}

}  // namespace

std::string write_pretty_sorted(const Value& value) {
  std::string out;
  write_at(out, value, 0);
  return out;
}

}  // namespace zav::json
