// The kinds of proxy a site may go through, shared by the saved site's ProxyConfig and the tunnel.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/enum_text.hpp"

namespace zav {

enum class ProxyKind : std::uint8_t { Socks5, Http };
template <>
struct EnumTexts<ProxyKind> {
  static constexpr std::string_view name = "ProxyKind";
  static constexpr EnumText<ProxyKind> values[] = {{ProxyKind::Socks5, "socks5"}, {ProxyKind::Http, "http"}};
};
static_assert(enum_texts_complete(ProxyKind::Http));

}  // namespace zav
