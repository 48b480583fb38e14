// How SFTP attributes become the common directory entry, for `list` and `stat` alike.
// Kind from the file-type bits (other when there are no permissions); size only for files;
// permissions as nine rwx characters (set-id and sticky bits do not show); owner and group as the
// decimal ids (version 3 carries no names); hidden for a name beginning with ".".
#pragma once

#include <string>

#include "core/fs/entry.hpp"
#include "core/fs/sftp/sftp_wire.hpp"

namespace zav::sftp {

Entry sftp_entry_from_attrs(std::string name, std::string path, const Attrs& attrs);

// Whether a listed name may be handed on: "", ".", ".." and names holding "/" or NUL are dropped,
// so a server can never steer a later local path outside the folder being listed.
bool listable_name(const std::string& name);

}  // namespace zav::sftp
