// The generic JSON value: what the strict parser builds and what callers use when a JSON text has no
// declared record (a provider's raw reply, a tool's input). Members keep their document order, a
// repeated key stays visible (the typed readers refuse it), integers stay apart from floats, and each
// parsed value remembers where it stood in its text so that readers can place their errors.
// A plain value type: no shared state, safe to copy and move between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zav::json {

class Value {
 public:
  // UInt: an integer written without fraction or exponent that fits 0..2^64-1.
  // Int: a negative one that fits the signed 64-bit range. Float: every other number.
  enum class Kind : std::uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };
  struct Member;

  // Defined below, once Member is complete (clang instantiates the members' clean-up in a body).
  Value() = default;
  Value(std::nullptr_t);
  Value(bool b);
  Value(int v);
  Value(long v);
  Value(long long v);
  Value(unsigned v);
  Value(unsigned long v);
  Value(unsigned long long v);
  Value(double d);
  Value(std::string s);
  Value(std::string_view s);
  Value(const char* s);

  static Value array();
  static Value array(std::vector<Value> items);
  static Value object();
  static Value object(std::vector<Member> members);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_number() const { return kind_ == Kind::UInt || kind_ == Kind::Int || kind_ == Kind::Float; }
  bool is_integer() const { return kind_ == Kind::UInt || kind_ == Kind::Int; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }

  // Accessors of the held kind; asking a value of another kind gives false, 0 or empty.
  bool as_bool() const { return bool_; }
  std::uint64_t as_uint() const { return uint_; }
  std::int64_t as_int() const { return kind_ == Kind::UInt ? static_cast<std::int64_t>(uint_) : int_; }
  double as_double() const;
  const std::string& as_string() const { return string_; }
  const std::vector<Value>& items() const { return items_; }
  std::vector<Value>& items() { return items_; }
  const std::vector<Member>& members() const;
  std::vector<Member>& members();

  // The first member with this key, or null.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Appends an element (the value becomes an array if it was null).
  Value& push_back(Value v);
  // Replaces the first member with this key, or appends one (the value becomes an object if null).
  Value& set(std::string_view key, Value v);

  // Byte offsets in the parsed text: of the value's first character and just past its last.
  // Both are 0 for values built in code.
  std::size_t begin_offset() const { return begin_; }
  std::size_t end_offset() const { return end_; }
  void set_span(std::size_t begin, std::size_t end) {
    begin_ = begin;
    end_ = end;
  }

  // Same kind and content, members compared in order; offsets are not compared.
  friend bool operator==(const Value& a, const Value& b);

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  std::uint64_t uint_ = 0;
  std::int64_t int_ = 0;
  double float_ = 0;
  std::string string_;
  std::vector<Value> items_;
  std::vector<Member> members_;
  std::size_t begin_ = 0, end_ = 0;
};

struct Value::Member {
  std::string key;
  Value value;
  std::size_t key_end = 0;  // offset just past the key's closing quote, 0 when built in code
  friend bool operator==(const Member& a, const Member& b) { return a.key == b.key && a.value == b.value; }
};

inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : kind_(Kind::Bool), bool_(b) {}
inline Value::Value(int v) : Value(static_cast<long long>(v)) {}
inline Value::Value(long v) : Value(static_cast<long long>(v)) {}
inline Value::Value(unsigned v) : Value(static_cast<unsigned long long>(v)) {}
inline Value::Value(unsigned long v) : Value(static_cast<unsigned long long>(v)) {}
inline Value::Value(unsigned long long v) : kind_(Kind::UInt), uint_(v) {}
inline Value::Value(double d) : kind_(Kind::Float), float_(d) {}
inline Value::Value(std::string s) : kind_(Kind::String), string_(std::move(s)) {}
inline Value::Value(std::string_view s) : Value(std::string(s)) {}
inline Value::Value(const char* s) : Value(std::string(s)) {}

inline const std::vector<Value::Member>& Value::members() const {
  return members_;
}
inline std::vector<Value::Member>& Value::members() {
  return members_;
}

}  // namespace zav::json
