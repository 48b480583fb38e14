/*
 * Writes a value tree as text in a pretty and a compact layout, both with sorted keys. Each layout
 * is a recursive function that appends to one shared string, orders members through sorted_members
 * and leaves scalars to the Codec. {"b":[1],"a":null} comes out compact as {"a":null,"b":[1]}.
 */
#include "core/json/pretty.hpp"

#include <algorithm>
#include <vector>

#include "core/json/codec.hpp"
#include "core/json/escape.hpp"

namespace zav::json {
namespace {

// The object's members in the byte order of their keys (stable: repeated keys keep their order).
std::vector<const Value::Member*> sorted_members(const Value& object) {
  // Pointers into the object, so no member is copied; they hold only while the object lives and
  // its member list is unchanged.
  std::vector<const Value::Member*> sorted;
  sorted.reserve(object.members().size());
  for (const auto& m : object.members())
    sorted.push_back(&m);
  // std::string compares bytes as unsigned, so "B" sorts before "a" and non-ASCII names come after
  // ASCII ones.
  std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->key < b->key; });
  return sorted;
}

void write_compact(std::string& out, const Value& v) {
  if (v.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < v.items().size(); ++i) {
      if (i) out += ',';
      write_compact(out, v.items()[i]);
    }
    out += ']';
    return;
  }
  if (v.is_object()) {
    out += '{';
    bool first = true;
    for (const auto* m : sorted_members(v)) {
      if (!first) out += ',';
      first = false;
      append_quoted(out, m->key);
      out += ':';
      write_compact(out, m->value);
    }
    out += '}';
    return;
  }
  Codec<Value>::encode(out, v);
}

void indent(std::string& out, int level) {
  out += '\n';
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}

// level is the depth of v itself. The caller has already placed the cursor, so only children and
// the closing bracket get a fresh line.
void write_at(std::string& out, const Value& v, int level) {
  if (v.is_array()) {
    // Without this case the closing indent would split an empty array over two lines.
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
    out += '{';
    bool first = true;
    for (const auto* m : sorted_members(v)) {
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

std::string write_compact_sorted(const Value& value) {
  std::string out;
  write_compact(out, value);
  return out;
}

}  // namespace zav::json
