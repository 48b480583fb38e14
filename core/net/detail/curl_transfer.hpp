// One HTTP request in flight: its libcurl easy handle, the reply head and the two body queues
// that carry back-pressure (a few MiB of reply waiting for the reader, a few pieces of request body
// read ahead of the network), the spare piece buffers both sides reuse, and the signals its
// awaiting coroutines wait on. Shared between the multi driver (which runs every libcurl call on its strand)
// and the HttpClient/HttpResponse side (which waits on the signals from any thread): every field below
// `mutex` is read and written only under it, and no lock is held across an await.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/async/notify.hpp"
#include "core/error.hpp"
#include "core/io/byte_stream.hpp"
#include "core/net/http_types.hpp"

namespace zav::detail {

class CurlMulti;

// Reception pauses once this much reply waits for the reader, and resumes once the reader has
// brought it below the low mark: the socket keeps being read while the reader handles a burst,
// and a pause is not undone piece by piece.
inline constexpr std::size_t kRecvHighWater = 8 << 20;
inline constexpr std::size_t kRecvLowWater = 2 << 20;
// Pieces of a streamed request body read ahead of the network.
inline constexpr std::size_t kSendAhead = 4;
// How long bytes that do not fill a piece wait for more before the reader gets them.
inline constexpr std::chrono::milliseconds kPartialHandOver{2};

struct CurlTransfer {
  CurlTransfer();
  ~CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  // Sets up the easy handle for the request; refuses what must not go on the wire.
  Status prepare(const HttpRequest& request, const HttpClientOptions& options);

  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  char error_text[CURL_ERROR_SIZE] = {};
  std::weak_ptr<CurlMulti> multi;

  // One waiter each: the request's sender (head or end), the body pump (room for the next piece)
  // and the reply's reader (a piece or the end).
  Notify on_head, on_space, on_body;
  // Woken at the end of the transfer, for the body pump's race.
  Notify on_done;

  std::mutex mutex;
  // Reply head: filled by the header callback; ready once a final (non-1xx) head has ended.
  std::uint16_t status = 0;
  std::vector<HttpHeader> headers;
  bool head_ready = false;
  // Reply body: pieces of at most kHttpPiece bytes in chunk blocks, in order; reception pauses at
  // kRecvHighWater and resumes below kRecvLowWater. A piece taken whole (next_piece) leaves with
  // its block, which the sink it goes to frees into the process's stock; `spare` holds the blocks
  // a reader that copies out (next_chunk_into) gave back, filled again first: the last one handed
  // back is the first filled, so it is still in the cache.
  std::deque<OwnedChunk> body;
  std::vector<ChunkBlock> spare;
  // The network's copy into the last piece runs outside the lock; meanwhile the reader takes only
  // the pieces before it (deque elements stay put as pieces are added and taken at the ends).
  bool filling_last = false;
  std::size_t body_queued = 0;
  std::uint64_t body_total = 0;
  std::optional<std::uint64_t> max_body;
  bool recv_paused = false;
  bool recv_resume_asked = false;  // a resume is on its way to the multi's strand
  // The reader waits for bytes: it is woken as soon as a piece is full, at the end, or once the
  // last piece, not full, has waited kPartialHandOver (`partial_ripe`): a fast body goes on in
  // whole pieces (a server writes a few KiB at a time), a slow one is not held back for long.
  bool reader_waiting = false;
  bool partial_ripe = false;
  // Request body: an in-memory body (one piece), or the pieces the pump read ahead (at most
  // kSendAhead); `upload_pos` is the offset in the first. Sent pieces go to `upload_spare` for the
  // pump to read into again. The send side pauses while the queue is empty and the source has more.
  bool has_upload = false;
  std::deque<Bytes> upload;
  std::size_t upload_pos = 0;
  std::vector<Bytes> upload_spare;
  bool upload_end = false;  // nothing more will be added
  bool send_paused = false;
  bool pump_waiting = false;  // the pump waits for a sent piece (its queue is full)
  // An empty piece for the next reply bytes: in a spare block, or a new one.
  OwnedChunk take_spare_piece();
  // With the lock held: whether the reader may take the first piece now.
  bool piece_ready() const;
  // Whether the last piece is not full and not yet ripe (the multi then starts the wait).
  bool holds_partial();
  // The last piece may go to the reader as it is: a waiting reader is woken.
  void ripen();
  // The idle read time-out: the last time the server gave or took bytes. Time spent paused on our
  // side (reader or body source behind) does not count.
  std::optional<std::chrono::seconds> idle_limit;
  std::chrono::steady_clock::time_point last_activity;
  // Idle for longer than the limit while nothing on our side holds it up.
  bool idle_too_long(std::chrono::steady_clock::time_point now) const {
    return idle_limit && !recv_paused && !send_paused && now - last_activity > *idle_limit;
  }
  // The end of the transfer.
  bool done = false;
  std::optional<CoreError> failure;
  // A failure of our own (size cap, source error) that explains libcurl's abort.
  std::optional<CoreError> local_failure;
  bool aborted = false;

  // Callbacks (called by libcurl on the multi's strand).
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_write(char* data, size_t size, size_t count, void* self);
  static size_t on_read(char* data, size_t size, size_t count, void* self);
};

using CurlTransferPtr = std::shared_ptr<CurlTransfer>;

}  // namespace zav::detail
