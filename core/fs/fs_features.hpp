// `FsFeatures`: what one connected backend can do, as one value (`RemoteFs::features()`). Callers
// (the engine's transfer step, the commands, the conformance suite) branch on these facts and never
// on which backend they hold. A backend answers the same value for the life of a connection; it
// may depend on what the server offered when it connected (an SFTP extension, say).
#pragma once

namespace zav {

struct FsFeatures {
  // An upload becomes visible only when complete and positive offsets are refused (the engine
  // writes straight to the final name). False: written in place (the engine stages it under
  // "<name>.zavpart" and may resume it).
  bool whole_file_uploads = false;
  // An upload at an offset inside the file cuts it there first. False: only a file exactly that
  // long is continued (appending protocols).
  bool upload_offset_cuts = true;
  // `rename` onto an existing file replaces it.
  bool rename_replaces = false;
  // `with_refusing_rename` gives this backend with a `rename` that refuses a taken target in one
  // step (and a `settle` whose `where_free` placements do the same).
  bool refusing_rename = false;
  // `with_refusing_upload` gives this backend with an `upload` that refuses a taken name (whole-file
  // uploads, which write the final name).
  bool refusing_upload = false;
  // `replace` puts a file in place of another in one step.
  bool atomic_replace = false;
  // The server copies an object itself (S3's rename is such a copy, then a delete).
  bool server_side_copy = false;
  // The file system has hard links (a file may have several names).
  bool hard_links = false;
  // An upload is flushed to the server's disk before it answers.
  bool fsync = false;
  // `with_deferred_sync` gives uploads that leave the flush to `settle`, which makes a whole batch
  // of staged files durable and puts them in place at once: one flush per file costs a journal
  // commit of its own on a local disk, many flushed side by side share one.
  bool batched_sync = false;
  // `stat_and_read` costs no more than `stat` and the read after it (one pool task on this
  // computer's disk; one chain of requests on an SFTP connection, not a hand-over per reply), so a
  // caller about to read a small file whole may look at it and read it at once.
  bool stat_reads_small_files = false;
  // `chmod` works and entries carry their permission bits.
  bool permissions = false;
  // `chown` works and entries carry their owner.
  bool owners = false;
  // Entries carry the modification time, and an upload leaves the time it was written.
  bool modification_times = false;
  // `exec` and `open_terminal` work.
  bool exec = false;
  // Folders are name prefixes (S3): a folder can be made again or without its parent, is removed
  // while objects stay below it, and a prefix holding nothing lists as empty; removing nothing
  // succeeds.
  bool folders_are_prefixes = false;
  // `remove_dir` takes a folder's content with it (WebDAV's DELETE of a collection).
  bool remove_dir_takes_content = false;
  bool operator==(const FsFeatures&) const = default;
};

}  // namespace zav
