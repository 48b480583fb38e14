// The byte-moving routines every backend and the engine share: the chunked copy loop under a
// cancellation token, a bounded read into memory, and the SHA-256 digests of two files.
//
// Threads: coroutines on the caller's task; one read or write in flight at a time (digest_pair
// runs its two downloads side by side). Cancellation: copy_chunks looks at the token before every
// read and write, races those that may wait against it (read_or_cancel, write_or_cancel) and
// answers CoreError::Cancelled; bytes already written stay written.
// Errors: reader/writer/flush failures pass through as the stream reported them (an Io error for
// streams over the OS).
#pragma once

#include "core/async/cancel.hpp"
#include "core/error.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/io/byte_stream.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace zav {

// Reads a chunk (at most kChunkSize), writes all of it, repeats until a read answers 0. One buffer
// per call; where the reader lends chunks or the writer takes them, chunks are handed on instead
// (no copy between a lending reader and a taking writer). No flush.
Task<Result<std::uint64_t>> copy_chunks(ByteSource& reader, ByteSink& writer,
                                        const CancellationToken& cancel);
// copy_chunks, then flush the writer.
Task<Result<std::uint64_t>> copy_stream(ByteSource& reader, ByteSink& writer,
                                        const CancellationToken& cancel);

// At most `limit` bytes (cut to kPreviewLimit), fewer when the reader ends first. The buffer grows
// with what arrives, at most one chunk at a time, never sized from `limit` up front.
Task<Result<Bytes>> read_up_to(ByteSource& reader, std::uint64_t limit);

// SHA-256 of a whole file read through its backend from offset 0 (64 lower-case hex digits).
Task<Result<std::string>> file_digest(RemoteFs& fs, std::string path, const CancellationToken& cancel);
// Both digests at once; each side carries its own failure.
Task<std::pair<Result<std::string>, Result<std::string>>> digest_pair(RemoteFsPtr a, std::string path_a,
                                                                      RemoteFsPtr b, std::string path_b,
                                                                      CancellationToken cancel);

}  // namespace zav
