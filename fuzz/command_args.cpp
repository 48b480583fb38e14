// A command's arguments from the page on any bytes: parsed as JSON, then unpacked by key into an
// arguments record of the kinds commands declare (texts, optional and defaulted fields, numbers,
// lists, a whole saved site). Unpacking answers the record or one of its texts; a record it
// answers writes out and unpacks again to the same record.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/store_records.hpp"
#include "core/text/utf8.hpp"
#include "desktop/commands/command_args.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

struct FuzzArgs {
  std::string session_id;
  std::vector<std::string> targets;
  std::optional<std::string> secret;
  std::uint16_t port = 0;
  bool permanent = false;
  std::optional<zav::Profile> profile;
  bool operator==(const FuzzArgs&) const = default;
};

}  // namespace

template <>
struct zav::json::Record<FuzzArgs> {
  static constexpr std::string_view name = "FuzzArgs";
  static auto fields() {
    return std::tuple{field("sessionId", &FuzzArgs::session_id),
                      field("targets", &FuzzArgs::targets),
                      field("secret", &FuzzArgs::secret),
                      field("port", &FuzzArgs::port),
                      field("permanent", &FuzzArgs::permanent, defaulted),
                      field("profile", &FuzzArgs::profile)};
  }
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = zav::json::parse(zav::fuzz::text_of(data, size));
  if (!value) return 0;
  auto args = zav::desktop::unpack_args<FuzzArgs>("fuzz_cmd", *value);
  if (!args) {
    const std::string& text = args.error();
    zav::fuzz::check(text.starts_with("invalid args "), "an unpacking failure without its form");
    zav::fuzz::check(zav::text::is_valid_utf8(text), "an unpacking failure that is not UTF-8");
    return 0;
  }
  auto again = zav::json::parse(zav::json::write(*args));
  zav::fuzz::check(again.has_value(), "unpacked arguments that do not write as JSON");
  auto back = zav::desktop::unpack_args<FuzzArgs>("fuzz_cmd", *again);
  zav::fuzz::check(back.has_value() && *back == *args, "unpacked arguments that do not unpack again");
  return 0;
}
