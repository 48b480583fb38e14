// Answers one file request that the organisation's relay forwards to this computer ("call"
// messages of the remote-access link) against the folders it shares, through the local file
// system (LocalFs) only. Every path, "to" included, goes through the shared-folder rules
// (core/fs/ops/share.hpp: canonical containment after resolving links) before anything is touched, and a
// refused path touches nothing. Reads give at most kShareReadMax bytes.
//
// Replies: a successful "read" is a binary message (the id as 8 bytes big-endian, then the bytes);
// everything else a text message {"type":"reply","id":…,"result":…} or
// {"type":"reply","id":…,"error":{"kind":"permission"|"not_found"|"other","message":…}}.
// Threads: any; each call may run in a task of its own, sharing the folder list read-only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/async/task.hpp"
#include "core/fs/entry.hpp"
#include "core/fs/local/local_fs.hpp"
#include "core/json/value.hpp"
#include "core/net/websocket.hpp"
#include "core/store/settings.hpp"

namespace zav::desktop {

inline constexpr std::uint64_t kShareReadMax = 4u * 1024 * 1024;

using SharedFolders = std::shared_ptr<const std::vector<SharedFolder>>;
// Puts one reply on the session's queue; after the session has ended it drops it.
using ShareReplyWriter = std::function<void(WsMessage)>;

// {"name","path","kind","size","modified","permissions","hidden","owner","group"}, `path` given
// in shared-folder form.
std::string shared_entry_to_json(const Entry& entry, std::string_view path);

// The reply to one call (the message and its id, checked by the session).
Task<WsMessage> answer_share_request(LocalFs& fs, SharedFolders folders, json::Value message,
                                     std::uint64_t id);
// The same, put on the queue through `writer`.
Task<void> handle_share_request(std::shared_ptr<LocalFs> fs, SharedFolders folders, json::Value message,
                                std::uint64_t id, ShareReplyWriter writer);

}  // namespace zav::desktop
