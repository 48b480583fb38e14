/*
 * Builds and places the errors the codec templates return, orders an object's members for reading,
 * and writes a Value back as JSON. An error gets an offset at once only in Text mode. One raised
 * without an offset travels up until a container read in Text mode gives it the position reached
 * there.
 */
#include "core/json/codec.hpp"

#include <algorithm>

namespace zav::json::detail {
namespace {

bool placed(const ReadContext& c) {
  return c.mode == ReadMode::Text;
}

}  // namespace

Problem error_at(std::size_t offset, std::string message, const ReadContext& c) {
  ReadError e{std::move(message), std::nullopt};
  // An offset left empty in Content mode is what lets place_after_member fill it in later from the
  // enclosing Text context.
  if (placed(c)) e.offset = offset;
  return e;
}

Problem error_at_value(const Value& v, std::string message, const ReadContext& c) {
  // A scalar has been read when the reader finds it wrong; a container only looked at.
  bool container = v.is_array() || v.is_object();
  return error_at(container ? v.begin_offset() : v.end_offset(), std::move(message), c);
}

Problem type_error(const Value& v, std::string_view expected, const ReadContext& c) {
  return error_at_value(v, msg::invalid_type(v, expected), c);
}

Problem error_after(const Value& container, std::string message, const ReadContext& c) {
  return error_at(container.end_offset(), std::move(message), c);
}

Problem error_at_key(const Value::Member& m, std::string message, const ReadContext& c) {
  return error_at(skip_white_space(c.text, m.key_end), std::move(message), c);
}

void place_after_member(Problem& p, const Value& member_value, const ReadContext& c) {
  // The innermost container to place an error wins, since outer ones find the offset set and
  // return.
  if (!p || p->offset || !placed(c)) return;
  std::size_t q = skip_white_space(c.text, member_value.end_offset());
  // A closing brace is stepped over but a comma is not, unlike in arrays.
  if (q < c.text.size() && c.text[q] == '}') ++q;
  p->offset = q;
}

void place_after_element(Problem& p, const Value& element, const ReadContext& c) {
  if (!p || p->offset || !placed(c)) return;
  std::size_t q = skip_white_space(c.text, element.end_offset());
  // In `[1, 2]`, an unplaced error on the first element lands at offset 4; on the last, at 6, past
  // the bracket.
  if (q < c.text.size() && c.text[q] == ']')
    ++q;
  else if (q < c.text.size() && c.text[q] == ',')
    q = skip_white_space(c.text, q + 1);
  p->offset = q;
}

std::vector<const Value::Member*> member_order(const Value& object, const ReadContext& c) {
  // The pointers refer into `object`, which must outlive the result.
  std::vector<const Value::Member*> order;
  order.reserve(object.members().size());
  for (const auto& m : object.members())
    order.push_back(&m);
  // A stable sort keeps repeated keys in document order, so the first is decoded before the second
  // is refused.
  if (c.sorted)
    std::stable_sort(order.begin(), order.end(),
                     [](const auto* a, const auto* b) { return a->key < b->key; });
  return order;
}

// Recurses once per nesting level; members keep their stored order.
void encode_value(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      out += "null";
      return;
    case Value::Kind::Bool:
      Codec<bool>::encode(out, v.as_bool());
      return;
    case Value::Kind::UInt:
      Codec<std::uint64_t>::encode(out, v.as_uint());
      return;
    case Value::Kind::Int:
      Codec<std::int64_t>::encode(out, v.as_int());
      return;
    case Value::Kind::Float:
      Codec<double>::encode(out, v.as_double());
      return;
    case Value::Kind::String:
      append_quoted(out, v.as_string());
      return;
    case Value::Kind::Array:
      out.push_back('[');
      for (std::size_t i = 0; i < v.items().size(); ++i) {
        if (i) out.push_back(',');
        encode_value(out, v.items()[i]);
      }
      out.push_back(']');
      return;
    case Value::Kind::Object:
      out.push_back('{');
      for (std::size_t i = 0; i < v.members().size(); ++i) {
        if (i) out.push_back(',');
        append_quoted(out, v.members()[i].key);
        out.push_back(':');
        encode_value(out, v.members()[i].value);
      }
      out.push_back('}');
      return;
  }
}

}  // namespace zav::json::detail
