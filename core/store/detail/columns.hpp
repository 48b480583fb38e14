// How the store's records keep the members a plain column cannot (converters for core/db/row.hpp):
//   clamped_size     unsigned sizes as a signed 64-bit INTEGER; a size beyond that range (a server
//                    may report one) is stored as the range's maximum instead of failing the write
//                    or reading back negative
//   text_or(v)       an enumeration as its text (core/enum_text.hpp); a text that names no value
//                    reads as `v`, so an old or damaged row still reads
//   conflict_json    the conflict details as their JSON text or NULL; text that does not read is none
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/db/row.hpp"
#include "core/enum_text.hpp"
#include "core/store/transfer_job.hpp"

namespace zav::detail {

// A size for a signed 64-bit column (the range's maximum above it).
constexpr std::int64_t size_column(std::uint64_t size) {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(size > max ? max : size);
}

struct ClampedSize {
  std::int64_t bind_value(std::uint64_t v) const { return size_column(v); }
  std::optional<std::int64_t> bind_value(const std::optional<std::uint64_t>& v) const {
    if (!v) return std::nullopt;
    return size_column(*v);
  }
  template <class M>
  Status read(const db::Statement& s, int column, M& out) const {
    return db::detail::read_as_is(s, column, out);
  }
};
inline constexpr ClampedSize clamped_size{};

template <TextEnum E>
struct TextOr {
  E fallback;
  std::string_view bind_value(E e) const { return to_text(e); }
  Status read(const db::Statement& s, int column, E& out) const {
    ZAV_TRY(std::string text, s.text(column));
    out = from_text<E>(text).value_or(fallback);
    return {};
  }
};
template <TextEnum E>
constexpr TextOr<E> text_or(E fallback) {
  return {fallback};
}

struct ConflictJson {
  std::optional<std::string> bind_value(const std::optional<ConflictInfo>& c) const {
    if (!c) return std::nullopt;
    return conflict_to_json(*c);
  }
  Status read(const db::Statement& s, int column, std::optional<ConflictInfo>& out) const {
    ZAV_TRY(std::optional<std::string> text, s.opt_text(column));
    out.reset();
    if (!text) return {};
    auto c = deserialize_conflict_info(*text);
    if (c) out = std::move(*c);
    return {};
  }
};
inline constexpr ConflictJson conflict_json{};

}  // namespace zav::detail
