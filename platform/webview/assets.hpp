// The page's files as the program carries them: a fixed table of path, MIME type and bytes, made at
// build time from the built page. The table and its bytes are static data; lookups are pure and
// safe on any thread.
#pragma once

#include <span>
#include <string_view>

namespace zav::webview {

struct EmbeddedFile {
  std::string_view path;  // below the page's root, without a leading "/": "index.html", "assets/x.js"
  std::string_view mime;  // e.g. "text/html; charset=utf-8"
  std::span<const unsigned char> bytes;
};

class EmbeddedAssets {
 public:
  constexpr EmbeddedAssets() = default;
  constexpr explicit EmbeddedAssets(std::span<const EmbeddedFile> files) : files_(files) {}

  // The file a request path names: "/" and "" name "index.html"; one leading "/" is dropped.
  // Paths are compared byte for byte after that, so "." and ".." never name a file.
  const EmbeddedFile* find(std::string_view request_path) const;
  std::span<const EmbeddedFile> files() const { return files_; }

 private:
  std::span<const EmbeddedFile> files_;
};

}  // namespace zav::webview
