/*
 * Adapts the shared media answer to the web view's scheme interface. The address is reduced to a
 * media key, an unusable range is dropped, and the finished answer is handed to the respond
 * callback in one piece, its content type moved out of the headers into a field of its own.
 */
#include "desktop/media/media_scheme.hpp"

#include <algorithm>
#include <utility>

#include <boost/asio/co_spawn.hpp>

#include "desktop/media/media_response.hpp"

namespace zav::desktop {
namespace {

Task<void> serve_zavmedia_request(App app, webview::SchemeRequest request, webview::SchemeRespond respond) {
  // open_local keeps its default of false, so the bytes arrive in body and there is no open file
  // to pass on.
  MediaResponse answer =
      co_await media_response(app, zavmedia_key(request.uri), usable_range(std::move(request.range)));
  webview::SchemeResponse out;
  out.status = answer.status;
  for (auto& [name, value] : answer.headers) {
    if (name == "content-type")
      out.mime = std::move(value);
    else
      out.headers.emplace_back(std::move(name), std::move(value));
  }
  out.body = std::move(answer.body);
  respond(std::move(out));
}

}  // namespace

std::string zavmedia_key(std::string_view uri) {
  const auto colon = uri.find(':');
  std::string_view rest = colon == std::string_view::npos ? uri : uri.substr(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  while (rest.starts_with('/'))
    rest.remove_prefix(1);
  return std::string(rest);
}

std::optional<std::string> usable_range(std::optional<std::string> range) {
  // Dropping the value turns the request into one for the whole file, which the size limit may
  // then refuse.
  if (range && !std::ranges::all_of(*range, [](char c) { return c == '\t' || (c >= 32 && c <= 126); }))
    return std::nullopt;
  return range;
}

webview::SchemeHandler zavmedia_handler(App app, std::function<asio::any_io_executor()> executor) {
  return [app, executor](webview::SchemeRequest request, webview::SchemeRespond respond) {
    asio::co_spawn(executor(), serve_zavmedia_request(app, std::move(request), std::move(respond)),
                   [](std::exception_ptr) {});
  };
}

}  // namespace zav::desktop
