/*
 * Builds an Entry from one name and its attributes and screens listed names; SftpFs::list runs the
 * name check before converting, because the conversion itself rejects nothing.
 */
#include "core/fs/sftp/sftp_entry.hpp"

namespace zav::sftp {

Entry sftp_entry_from_attrs(std::string name, std::string path, const Attrs& a) {
  Entry e;
  // Has to come before the move, which leaves name unspecified.
  e.hidden = !name.empty() && name[0] == '.';
  e.name = std::move(name);
  e.path = std::move(path);
  e.kind = EntryKind::Other;
  if (a.permissions) {
    switch (*a.permissions & 0xF000) {
      case 0x4000:
        e.kind = EntryKind::Dir;
        break;
      case 0x8000:
        e.kind = EntryKind::File;
        break;
      case 0xA000:
        e.kind = EntryKind::Symlink;
        break;
      default:
        break;
    }
    static constexpr char kLetters[] = "rwxrwxrwx";
    std::string text(9, '-');
    // Bit 0400 fills position 0 and each shift moves one place right, so 0640 gives rw-r-----.
    for (int i = 0; i < 9; ++i)
      if (*a.permissions & (0400u >> i)) text[static_cast<std::size_t>(i)] = kLetters[i];
    e.permissions = text;
  }
  // A file whose size the server left out also shows 0.
  e.size = (e.kind == EntryKind::File && a.size) ? *a.size : 0;
  if (a.mtime) e.modified = static_cast<std::int64_t>(*a.mtime);
  if (a.uid) e.owner = std::to_string(*a.uid);
  if (a.gid) e.group = std::to_string(*a.gid);
  make_name_text(e);
  return e;
}

bool listable_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace zav::sftp
