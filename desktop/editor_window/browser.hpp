// Handing things to the user's browser: `open_url` opens a web or mail address (http, https and
// mailto only, so a page can never have the desktop run a local file), and `preview_in_browser`
// writes an HTML document being edited into a private folder of this user (0700, under the
// runtime folder, else the cache folder; never a shared fixed name) as a new file ending in ".html",
// with a base element so its relative links resolve, and opens it.
// Both go through the `Opener` state (the desktop's default handler; tests record instead).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json/json.hpp"
#include "desktop/commands/command_context.hpp"
#include "desktop/commands/registry.hpp"

namespace zav::desktop {

// Opens an address or an absolute file path with the application the desktop chooses.
struct Opener {
  std::function<Status(const std::string&)> open;
};

struct OpenUrlArgs {
  std::string url;
};
struct PreviewInBrowserArgs {
  std::string name;
  std::string content;
  std::optional<std::string> base_href;
  std::optional<std::string> local_path;
};

Failable<void> open_url(Opener& opener, OpenUrlArgs args);
Failable<std::string> preview_in_browser(Opener& opener, PreviewInBrowserArgs args);

// ---- The rules, apart for tests.
// The base address: a non-blank baseHref as given, else the file address of localPath's folder.
std::optional<std::string> preview_base(const std::optional<std::string>& base_href,
                                        const std::optional<std::string>& local_path);
// The content with a base element after the head tag (or in front), unless it has one.
std::string with_base_element(std::string content, std::string_view base);
// The last component of name, made safe, ending in ".html".
std::string preview_file_name(std::string_view name);
// The private folder previews go to ($XDG_RUNTIME_DIR/zav-courier-preview, else the cache folder).
Result<std::filesystem::path> preview_folder();

}  // namespace zav::desktop

template <>
struct zav::desktop::StateParam<zav::desktop::Opener> {
  static constexpr std::string_view name = "opener";
};
template <>
struct zav::json::Record<zav::desktop::OpenUrlArgs> {
  static constexpr std::string_view name = "OpenUrlArgs";
  static auto fields() { return std::tuple{field("url", &zav::desktop::OpenUrlArgs::url)}; }
};
template <>
struct zav::json::Record<zav::desktop::PreviewInBrowserArgs> {
  static constexpr std::string_view name = "PreviewInBrowserArgs";
  static auto fields() {
    using A = zav::desktop::PreviewInBrowserArgs;
    return std::tuple{field("name", &A::name), field("content", &A::content),
                      field("baseHref", &A::base_href), field("localPath", &A::local_path)};
  }
};
