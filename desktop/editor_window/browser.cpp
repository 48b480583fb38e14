/*
 * Opens web addresses and previews edited pages in the browser. A preview runs in one line: an
 * HTML page gets a base element so that its relative links resolve, the private preview folder is
 * found or created and then checked through an open descriptor, the page is written there under a
 * cleaned name, and the opener receives the resulting path. The file is created relative to that
 * descriptor, so it lands in the very folder that was checked. Failures along the way come back as
 * INVALID_INPUT errors with a readable message.
 */
#include "desktop/editor_window/browser.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "core/text/unicode.hpp"
#include "core/unique_fd.hpp"

namespace zav::desktop {
namespace {

CommandError invalid_input(std::string message) {
  return CommandError{"INVALID_INPUT", std::move(message), false, std::nullopt, std::nullopt};
}

// Changes ASCII letters only and keeps the length, so an offset found in the lowered copy is valid
// in the original; with_base_element relies on this.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
  return out;
}

bool is_html_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  for (std::string_view ext : {".html", ".htm", ".xhtml", ".shtml"})
    if (lower.ends_with(ext)) return true;
  return false;
}

// The path-segment set of the URL Standard, byte-wise.
std::string encode_segment(std::string_view segment) {
  std::string out;
  for (unsigned char c : segment) {
    // Bytes from 0x7f up are escaped one by one, so UTF-8 "é" becomes "%C3%A9". "%" is escaped
    // too: "50% off" gives "50%25%20off".
    const bool escape =
        c <= 0x20 || c >= 0x7f || std::string_view("\"#%/<>?`{}").find(char(c)) != std::string_view::npos;
    if (escape)
      out += fmt::format("%{:02X}", c);
    else
      out += char(c);
  }
  return out;
}

// Empty parts are dropped, so "//a//b/" gives "a" and "b". The results are views into path, which
// must outlive them.
std::vector<std::string_view> components(std::string_view path, std::string_view separators) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at <= path.size()) {
    const auto end = path.find_first_of(separators, at);
    const std::string_view part =
        path.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (!part.empty()) out.push_back(part);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return out;
}

// The folder's components as a file address path ("/a/b/"), or none.
std::string folder_address(const std::vector<std::string_view>& parts) {
  // No parts at all give "/", the root folder.
  std::string out;
  for (std::string_view p : parts)
    out += "/" + encode_segment(p);
  return out + "/";
}

// The file address of the folder holding `path` (POSIX, a Windows drive path or a shared folder).
std::optional<std::string> parent_address(std::string_view path) {
  const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                     path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  const bool share = path.starts_with("\\\\");
  if (!drive && !share && !path.starts_with('/')) return std::nullopt;
  // In a POSIX path a backslash is an ordinary name character, so there only "/" separates.
  const std::string_view separators = drive || share ? "\\/" : "/";
  auto parts = components(drive ? path.substr(2) : path, separators);
  if (parts.empty()) return std::nullopt;  // the root itself has no parent
  parts.pop_back();
  if (share) {
    if (parts.size() < 2) return std::nullopt;  // a file directly in \\server is no shared folder
    const std::string server(parts.front());
    parts.erase(parts.begin());
    return "file://" + server + folder_address(parts);
  }
  if (drive) return fmt::format("file:///{}:{}", path[0], folder_address(parts));
  return "file://" + folder_address(parts);
}

// Covers text placed between double quotes, where a quote would end the value and "&" would start
// a character reference.
std::string escape_attribute(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '"')
      out += "&quot;";
    else if (c == '<')
      out += "&lt;";
    else
      out += c;
  }
  return out;
}

// rest is the text after c, needed because a C1 control takes two bytes. When the match is on
// 0xc2, the caller must skip the second byte as well.
bool is_unsafe_name_char(unsigned char c, std::string_view rest) {
  if (c <= 0x1f || c == 0x7f) return true;
  // U+0080 to U+009F in UTF-8: C2 80 to C2 9F.
  if (c == 0xc2 && !rest.empty() && static_cast<unsigned char>(rest[0]) >= 0x80 &&
      static_cast<unsigned char>(rest[0]) <= 0x9f)
    return true;
  return std::string_view("<>:\"/\\|?*").find(char(c)) != std::string_view::npos;
}

Status write_new_file(int dir, const std::string& name, std::string_view content) {
  // Replaces an earlier preview of the same name: the new file is made fresh, never through a link.
  if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) return fail(CoreError::from_errno(errno));
  // O_EXCL makes the open fail if something took the name after the unlink, and mode 0600 keeps
  // the page readable by its owner alone.
  UniqueFd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return fail(CoreError::from_errno(errno));
  std::size_t done = 0;
  while (done < content.size()) {
    // write may accept fewer bytes than asked, so the loop continues from done; an interrupted
    // call is simply repeated.
    const ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved first because the unlinkat that removes the partial file may overwrite it.
      const int err = errno;
      ::unlinkat(dir, name.c_str(), 0);
      return fail(CoreError::from_errno(err));
    }
    done += static_cast<std::size_t>(n);
  }
  // close can report a delayed write error, so its result counts. release gives up ownership
  // first, which keeps UniqueFd from closing the descriptor a second time.
  if (::close(fd.release()) != 0) {
    const int err = errno;
    ::unlinkat(dir, name.c_str(), 0);
    return fail(CoreError::from_errno(err));
  }
  return {};
}

}  // namespace

std::optional<std::string> preview_base(const std::optional<std::string>& base_href,
                                        const std::optional<std::string>& local_path) {
  // A blank base_href counts as absent, and the local path is tried next.
  if (base_href && !text::is_blank(*base_href)) return *base_href;
  if (local_path) return parent_address(*local_path);
  return std::nullopt;
}

std::string with_base_element(std::string content, std::string_view base) {
  const std::string lower = ascii_lower(content);
  // A page that already has its own base element is returned unchanged.
  if (lower.find("<base ") != std::string::npos || lower.find("<base>") != std::string::npos) return content;
  const std::string element = "<base href=\"" + escape_attribute(base) + "\">";
  // Looks for a real head tag: "<header>" fails the test on the next character and the search goes
  // on. In "<html><head><title>" the tag starts at 6 and closes at 11, so the element is inserted
  // at 12. Without a usable head tag it goes in front of the whole content.
  for (std::size_t at = lower.find("<head"); at != std::string::npos; at = lower.find("<head", at + 1)) {
    if (at + 5 >= lower.size()) break;
    const char next = lower[at + 5];
    if (next != '\t' && next != '\n' && next != '\r' && next != ' ' && next != '>') continue;
    const auto close = lower.find('>', at);
    if (close == std::string::npos) break;
    content.insert(close + 1, element);
    return content;
  }
  return element + content;
}

// Turns any name into a single file name ending in ".html". "docs/my page?.php" loses its folder,
// becomes "my page_.php" and ends as "my page_.php.html".
std::string preview_file_name(std::string_view name) {
  const auto slash = name.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  std::string clean;
  for (std::size_t i = 0; i < last.size(); ++i) {
    const auto c = static_cast<unsigned char>(last[i]);
    if (is_unsafe_name_char(c, last.substr(i + 1))) {
      clean += '_';
      if (c == 0xc2) ++i;  // the second byte of a C1 control
    } else {
      clean += char(c);
    }
  }
  // Trimming dots and spaces at both ends also rules out "." and ".." and hidden names; a name
  // made of nothing else becomes "preview.html", as does a bare drive such as "C:".
  const auto first = clean.find_first_not_of(". ");
  clean = first == std::string::npos ? "" : clean.substr(first, clean.find_last_not_of(". ") - first + 1);
  if (clean.empty() || (last.size() == 2 && last[1] == ':')) return "preview.html";
  // Only ever an HTML file: the desktop opens it with the browser, never with a program.
  if (!ascii_lower(clean).ends_with(".html")) clean += ".html";
  return clean;
}

Result<std::filesystem::path> preview_folder() {
  std::filesystem::path parent;
  // The first variable holding an absolute path wins; an empty or relative value falls through to
  // the next.
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/') {
    parent = run;
  } else if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') {
    parent = cache;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    parent = std::filesystem::path(home) / ".cache";
  } else {
    return fail(CoreError::storage("no runtime or cache folder"));
  }
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) return fail(CoreError::from_error_code(ec));
  std::filesystem::path folder = parent / "zav-courier-preview";
  // An existing entry is accepted here whatever it is; preview_in_browser checks its type, owner
  // and mode before writing.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(CoreError::from_errno(errno));
  return folder;
}

Failable<void> open_url(Opener& opener, OpenUrlArgs args) {
  const std::string url(text::trim_unicode_space(args.url));
  const std::string lower = ascii_lower(url);
  // Just these three schemes reach the opener, so a "file:" address is refused. The lowered copy
  // serves the test alone; the address is opened with its own letter case.
  if (!lower.starts_with("http://") && !lower.starts_with("https://") && !lower.starts_with("mailto:"))
    return std::unexpected(command_error_from(
        CoreError::invalid("Only http://, https:// and mailto: addresses can be opened.")));
  if (auto opened = opener.open(url); !opened)
    return std::unexpected(invalid_input("Could not open your browser: " + opened.error().detail));
  return {};
}

Failable<std::string> preview_in_browser(Opener& opener, PreviewInBrowserArgs args) {
  std::string content = std::move(args.content);
  // Other names, such as "page.php", keep their content as it is, although the saved file still
  // gets an ".html" ending.
  if (is_html_name(args.name))
    if (auto base = preview_base(args.base_href, args.local_path))
      content = with_base_element(std::move(content), *base);

  auto prepare_failed = [](const CoreError& e) {
    return invalid_input("Could not prepare the preview: " + error_display(e));
  };
  auto folder = preview_folder();
  if (!folder) return std::unexpected(prepare_failed(folder.error()));
  // O_NOFOLLOW and O_DIRECTORY make this fail on a link or a plain file. The checks and the write
  // below all use this descriptor, so renaming the folder meanwhile cannot redirect them.
  UniqueFd dir(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return std::unexpected(prepare_failed(CoreError::from_errno(errno)));
  // Another user's folder, or one others may write in, could swap the file before the browser reads it.
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) return std::unexpected(prepare_failed(CoreError::from_errno(errno)));
  if (st.st_uid != ::geteuid())
    return std::unexpected(
        prepare_failed(CoreError::permission(fmt::format("{} belongs to another user", folder->string()))));
  // A folder of one's own with mode 0755 has 055 left under the mask and is tightened to 0700; if
  // that fails, nothing is written.
  if ((st.st_mode & 077) != 0 && ::fchmod(dir.get(), 0700) != 0)
    return std::unexpected(prepare_failed(CoreError::from_errno(errno)));

  const std::string name = preview_file_name(args.name);
  if (auto written = write_new_file(dir.get(), name, content); !written)
    return std::unexpected(prepare_failed(written.error()));
  const std::string path = (*folder / name).string();
  // The file stays in place when the opener fails, and the message gives its path so the user can
  // open it by hand.
  if (auto opened = opener.open(path); !opened)
    return std::unexpected(invalid_input(fmt::format(
        "Could not open your browser ({}). The preview was saved to {}", opened.error().detail, path)));
  return path;
}

}  // namespace zav::desktop
