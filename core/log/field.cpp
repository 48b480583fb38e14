#include "core/log/field.hpp"

#include <charconv>
#include <cmath>

namespace zav::log {

namespace {

void append_float(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  const double a = std::fabs(v);
  if (a != 0 && (a >= 1e16 || a < 1e-4)) {
    // to_chars writes "2.5e-05"; the log form is "2.5e-5" and "1e16".
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t e = s.find('e');
    out.append(s.substr(0, e));
    out.push_back('e');
    std::string_view exp = s.substr(e + 1);
    if (exp.front() == '-') out.push_back('-');
    if (exp.front() == '-' || exp.front() == '+') exp.remove_prefix(1);
    while (exp.size() > 1 && exp.front() == '0')
      exp.remove_prefix(1);
    out.append(exp);
    return;
  }
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  const std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  out.append(s);
  if (s.find('.') == std::string_view::npos) out += ".0";
}

void append_bytes(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('[');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out.push_back(' ');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0xf]);
  }
  out.push_back(']');
}

}  // namespace

void append_value(std::string& out, const FieldValue& value) {
  std::visit(
      [&out](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::same_as<V, std::string_view> || std::same_as<V, std::string>) {
          out.append(v);
        } else if constexpr (std::same_as<V, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::same_as<V, double>) {
          append_float(out, v);
        } else if constexpr (std::same_as<V, Bytes>) {
          append_bytes(out, v.data);
        } else {
          fmt::format_to(std::back_inserter(out), "{}", v);
        }
      },
      value);
}

std::string fields_text(std::span<const Field> fields) {
  std::string out;
  for (const Field& f : fields) {
    if (f.name == "message") {
      out.clear();
    } else {
      out.push_back(' ');
      out.append(f.name);
      out.push_back('=');
    }
    append_value(out, f.value);
  }
  return out;
}

}  // namespace zav::log
