// The loopback media server: a small HTTP/1.1 server on 127.0.0.1 that answers GET and HEAD for
// media keys (media_response.hpp), so the page's media elements get a plain address they can seek
// in with Range requests. Started by the first `media_server` command and never stopped; its base
// address "http://127.0.0.1:{port}/{token}" carries a random per-run token, and every request
// outside "/{token}/" is answered 404, so other local users and web pages cannot read files
// through it. Connections stay open between requests unless a request says "connection: close".
// Threads: the accept loop and each connection are tasks of the runtime.
#pragma once

#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "core/async/task.hpp"
#include "desktop/app/app.hpp"
#include "desktop/commands/command_context.hpp"
#include "desktop/commands/registry.hpp"

namespace zav::desktop {

// Starts the server on first use; answers its base address (no "/" at the end). A failure to bind
// is refused with the error's text and the next call tries again.
Task<Refusable<std::string>> media_server(CommandContext& ctx);

// 64 lower-case hexadecimal digits: two random version-4 UUIDs without their hyphens.
std::string make_media_token();

// Accepts connections until the program ends; an accept error (too many open files…) waits a
// moment before the next try.
Task<void> media_accept_loop(asio::ip::tcp::acceptor listener, App app, std::string prefix);

// Reads requests one after another and answers each; ends on "connection: close", end of stream,
// a read or write error, bytes that are not UTF-8 or a header line over 8192 bytes.
Task<void> serve_media_connection(asio::ip::tcp::socket stream, App app, std::string prefix);

}  // namespace zav::desktop
