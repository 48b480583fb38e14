#include "core/json/value.hpp"

namespace zav::json {

Value::Value(long long v) {
  if (v >= 0) {
    kind_ = Kind::UInt;
    uint_ = static_cast<std::uint64_t>(v);
  } else {
    kind_ = Kind::Int;
    int_ = v;
  }
}

Value Value::array() {
  return array(std::vector<Value>{});
}

Value Value::object() {
  return object(std::vector<Member>{});
}

Value Value::array(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::Array;
  v.items_ = std::move(items);
  return v;
}

Value Value::object(std::vector<Member> members) {
  Value v;
  v.kind_ = Kind::Object;
  v.members_ = std::move(members);
  return v;
}

double Value::as_double() const {
  switch (kind_) {
    case Kind::UInt:
      return static_cast<double>(uint_);
    case Kind::Int:
      return static_cast<double>(int_);
    case Kind::Float:
      return float_;
    default:
      return 0;
  }
}

const Value* Value::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  for (const auto& m : members_)
    if (m.key == key) return &m.value;
  return nullptr;
}

Value* Value::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Value&>(*this).find(key));
}

Value& Value::push_back(Value v) {
  if (kind_ == Kind::Null) kind_ = Kind::Array;
  items_.push_back(std::move(v));
  return items_.back();
}

Value& Value::set(std::string_view key, Value v) {
  if (kind_ == Kind::Null) kind_ = Kind::Object;
  if (Value* found = find(key)) return *found = std::move(v);
  members_.push_back(Member{std::string(key), std::move(v)});
  return members_.back().value;
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Value::Kind::Null:
      return true;
    case Value::Kind::Bool:
      return a.bool_ == b.bool_;
    case Value::Kind::UInt:
      return a.uint_ == b.uint_;
    case Value::Kind::Int:
      return a.int_ == b.int_;
    case Value::Kind::Float:
      return a.float_ == b.float_;
    case Value::Kind::String:
      return a.string_ == b.string_;
    case Value::Kind::Array:
      return a.items_ == b.items_;
    case Value::Kind::Object:
      return a.members_ == b.members_;
  }
  return false;
}

}  // namespace zav::json
