// The pipelined reads and writes of one open SFTP file, as OpenSSH's client does them: many READ
// or WRITE requests in flight at once, so a long round trip does not cap the throughput.
//
// Reading: a window of requests that starts small and doubles with every full reply up to
// kMaxInFlight; replies are matched by offset and handed out strictly in file order; a short reply
// is re-requested for the rest, except at the size the file had when it was opened; EOF ends the
// data at the lowest offset that reported it; after an error or an abandoned wait no new request
// goes out while the outstanding ones drain. Buffered data is bounded by the window. Chunks next
// in file order wait in a queue the task takes from without a hop to the loop, each still in the
// reply it came in (no copy out of it).
// Writing: each packet carries at most the write chunk, at increasing offsets; the caller waits
// only while about 2 MiB of writes are outstanding (as for reads) (a packet is handed to the loop without
// waiting for it to go out, so reading the next chunk overlaps sending this one); the first failure is
// reported by the next write or by `finish`, which waits for every outstanding reply.
// Threads: awaited from one task at a time; the state lives on the connection's loop (the write
// window's count and failure are shared with the task under a mutex).
// Cancellation: abandoning a wait (asio cancellation) answers CoreError::Cancelled and stops new
// requests; the handle is still closed by the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/fs/sftp/sftp_session.hpp"

namespace zav::sftp {

inline constexpr int kMaxInFlight = 64;

// Bytes read: those of `buffer` from `at` on (the reply they came in, not copied out of it).
struct ReadChunk {
  std::vector<std::uint8_t> buffer;
  std::size_t at = 0;
  std::span<const std::uint8_t> bytes() const { return std::span<const std::uint8_t>(buffer).subspan(at); }
  std::size_t size() const { return buffer.size() - at; }
  bool empty() const { return size() == 0; }
};

class ReadPipeline {
 public:
  // `size_hint`: where to stop, if known. `ask_size`: send FSTAT together with the first reads;
  // the size it reports (answered before them) ends the data without a further request.
  ReadPipeline(SftpSessionPtr session, std::string handle, std::uint64_t offset,
               std::optional<std::uint64_t> size_hint, bool ask_size = false);
  ~ReadPipeline();
  // The next bytes in file order; empty at the end of the file.
  Task<Result<ReadChunk>> next();

  struct State;

 private:
  SftpSessionPtr session_;
  std::shared_ptr<State> state_;
};

class WritePipeline {
 public:
  WritePipeline(SftpSessionPtr session, std::string handle, std::uint64_t offset);
  ~WritePipeline();
  // A WRITE packet whose data area (`room`: one write chunk, or `len` bytes when the caller knows
  // it holds fewer) the caller fills, then hands over with the number of bytes it holds; it goes
  // out at the next offset. Waits while the window is full.
  std::vector<std::uint8_t> packet_buffer() const;
  std::vector<std::uint8_t> packet_buffer(std::size_t len) const;
  std::span<std::uint8_t> room(std::vector<std::uint8_t>& packet) const;
  std::size_t chunk_size() const;  // the size of `room`
  Task<Status> send(std::vector<std::uint8_t> packet, std::size_t n);
  // The same write as a step for the loop to run where the caller posts it (beside other packets,
  // in one wake-up of the loop); counted in flight from now. Empty, and the packet left to the
  // caller, when send would wait or fail.
  std::function<void()> hand_over(std::vector<std::uint8_t>& packet, std::size_t n);
  // Whether the next send goes out at once (no failure so far and room in the window).
  bool has_room() const;
  // Waits for every outstanding write; the first failure, if any.
  Task<Status> finish();

  struct State;

 private:
  SftpSessionPtr session_;
  std::shared_ptr<State> state_;
};

}  // namespace zav::sftp
