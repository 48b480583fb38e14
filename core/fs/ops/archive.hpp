// Command lines for server-side compression: pure text formatting, run later through
// `RemoteFs::exec` on a backend that can run commands. Nothing here touches a file or a server.
// Every argument is single-quoted for a POSIX shell, and no argument can be read as an option.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zav {

// The text between single quotes, each ' written as '\''.
std::string shell_quote(std::string_view text);

// zip: "cd F && zip -r -q -y A -- N…"; tar: "tar -czf A -C F -- N…" (F folder, A archive path,
// N the names as seen from inside the folder). A relative folder or archive path that begins
// with "-" gets "./" in front so that cd and zip cannot take it for an option.
std::string tar_command(std::string_view archive, std::span<const std::string> names, std::string_view folder,
                        bool zip);

}  // namespace zav
