// zav-page-types: writes the page's TypeScript types of every command and event of the command
// table (ui/src/generated/commands.ts). usage: zav-page-types OUTPUT ("-": standard output).
// The build runs it before the page is built; a test compares its output with the committed file.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "desktop/commands/page_types_text.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  auto text = zav::desktop::page_types_text();
  if (!text) {
    std::fprintf(stderr, "zav-page-types: %s\n", text.error().message().c_str());
    return 1;
  }
  const std::string_view out = argv[1];
  if (out == "-") {
    std::fwrite(text->data(), 1, text->size(), stdout);
    return 0;
  }
  // Written beside and renamed, so a reader never sees half a file.
  const std::string partial = std::string(out) + ".partial";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file << *text;
    if (!file.flush()) {
      std::fprintf(stderr, "zav-page-types: cannot write %s\n", partial.c_str());
      return 1;
    }
  }
  if (std::rename(partial.c_str(), std::string(out).c_str()) != 0) {
    std::fprintf(stderr, "zav-page-types: cannot write %s\n", std::string(out).c_str());
    return 1;
  }
  return 0;
}
