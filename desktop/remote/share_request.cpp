#include "desktop/remote/share_request.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/async/cancel.hpp"
#include "core/fs/ops/share.hpp"
#include "core/io/memory_stream.hpp"
#include "core/json/json.hpp"
#include "core/paths.hpp"

namespace zav::desktop {
namespace {

// The keys of a call: a missing key or one of another JSON type takes the default.
std::string text_of(const json::Value& message, std::string_view key) {
  const json::Value* v = message.find(key);
  return v && v->is_string() ? v->as_string() : std::string();
}
std::uint64_t count_of(const json::Value& message, std::string_view key) {
  const json::Value* v = message.find(key);
  return v && v->is_integer() && v->as_int() >= 0 ? v->as_uint() : 0;
}
bool flag_of(const json::Value& message, std::string_view key) {
  const json::Value* v = message.find(key);
  return v && v->is_bool() && v->as_bool();
}

std::string_view error_kind(const CoreError& e) {
  if (e.is(CoreError::Kind::Permission)) return "permission";
  if (e.is(CoreError::Kind::NotFound)) return "not_found";
  if (const IoError* io = e.cause()) {
    if (io->kind == IoKind::NotFound) return "not_found";
    if (io->kind == IoKind::PermissionDenied) return "permission";
  }
  return "other";
}

WsMessage text_reply(std::uint64_t id, std::string_view member, std::string_view json_value) {
  std::string out;
  json::ObjectWriter w(out);
  w.member("type", "reply").member("id", id).raw_member(member, json_value);
  w.close();
  return {false, std::move(out)};
}

WsMessage error_reply(std::uint64_t id, const CoreError& e) {
  std::string error;
  json::ObjectWriter w(error);
  w.member("kind", std::string(error_kind(e))).member("message", error_display(e));
  w.close();
  return text_reply(id, "error", error);
}

WsMessage bytes_reply(std::uint64_t id, const Bytes& bytes) {
  WsMessage m{true, std::string(8 + bytes.size(), '\0')};
  for (int i = 0; i < 8; ++i)
    m.data[static_cast<std::size_t>(i)] = static_cast<char>((id >> (56 - 8 * i)) & 0xff);
  std::copy(bytes.begin(), bytes.end(), m.data.begin() + 8);
  return m;
}

std::string child_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::string root_listing(const std::vector<SharedFolder>& folders) {
  std::string out = "[";
  for (const SharedFolder& f : folders) {
    if (out.size() > 1) out.push_back(',');
    std::string item;
    json::ObjectWriter w(item);
    w.member("name", f.name)
        .member("path", "/" + f.name)
        .member("kind", "dir")
        .raw_member("size", "null")
        .raw_member("modified", "null")
        .raw_member("permissions", "null")
        .member("hidden", false)
        .raw_member("owner", "null")
        .raw_member("group", "null");
    w.close();
    out += item;
  }
  out.push_back(']');
  return out;
}

// The operation's result as JSON text ("null" for the changing ones), or its error.
Task<Result<std::string>> run_op(LocalFs& fs, const std::vector<SharedFolder>& folders, const std::string& op,
                                 const json::Value& message) {
  const std::string path = text_of(message, "path");
  if (op == "home") co_return std::string("\"/\"");
  if (op == "list") {
    ZAV_CO_TRY(ShareTarget target, resolve_share_path(folders, path));
    if (target.is_list) co_return root_listing(folders);
    ZAV_CO_TRY(std::vector<Entry> entries, co_await fs.list(target.local_path));
    std::string out = "[";
    for (const Entry& e : entries) {
      if (out.size() > 1) out.push_back(',');
      out += shared_entry_to_json(e, child_path(path, e.name));
    }
    out.push_back(']');
    co_return out;
  }
  if (op == "stat") {
    ZAV_CO_TRY(ShareTarget target, resolve_share_path(folders, path));
    if (target.is_list) co_return fail(check_inside_share());
    ZAV_CO_TRY(std::optional<Entry> entry, co_await fs.stat(target.local_path));
    if (!entry) co_return std::string("null");
    co_return shared_entry_to_json(*entry, path);
  }
  if (op == "mkdir") {
    ZAV_CO_TRY(std::string local, check_share_writable(folders, path));
    ZAV_CO_TRY_VOID(co_await fs.mkdir(std::move(local)));
    co_return std::string("null");
  }
  if (op == "remove_file") {
    ZAV_CO_TRY(std::string local, check_share_writable(folders, path));
    ZAV_CO_TRY_VOID(co_await fs.remove_file(std::move(local)));
    co_return std::string("null");
  }
  if (op == "remove_dir") {
    ZAV_CO_TRY(std::string local, check_share_writable(folders, path));
    ZAV_CO_TRY_VOID(co_await fs.remove_dir(std::move(local)));
    co_return std::string("null");
  }
  if (op == "rename") {
    ZAV_CO_TRY(std::string from, check_share_writable(folders, path));
    ZAV_CO_TRY(std::string to, check_share_writable(folders, text_of(message, "to")));
    ZAV_CO_TRY_VOID(co_await fs.rename(std::move(from), std::move(to)));
    co_return std::string("null");
  }
  if (op == "write") {
    ZAV_CO_TRY(std::string local, check_share_writable(folders, path));
    std::optional<Bytes> data = base64_decode(text_of(message, "data"));
    if (!data) co_return fail(CoreError::invalid("unreadable file data"));
    const std::uint64_t start = flag_of(message, "truncate") ? 0 : count_of(message, "offset");
    SpanSource source(*data);
    CancellationToken never;
    ZAV_CO_TRY_VOID(co_await fs.upload(std::move(local), start, source, never));
    co_return std::string("null");
  }
  co_return fail(CoreError::invalid(fmt::format("unknown request {}", op)));
}

}  // namespace

std::string shared_entry_to_json(const Entry& entry, std::string_view path) {
  std::string out;
  json::ObjectWriter w(out);
  w.member("name", entry.name)
      .member("path", std::string(path))
      .member("kind", entry.kind)
      .member("size", entry.size)
      .member("modified", entry.modified)
      .member("permissions", entry.permissions)
      .member("hidden", entry.hidden)
      .member("owner", entry.owner)
      .member("group", entry.group);
  w.close();
  return out;
}

Task<WsMessage> answer_share_request(LocalFs& fs, SharedFolders folders, json::Value message,
                                     std::uint64_t id) {
  const std::string op = text_of(message, "op");
  if (op == "read") {
    // Binary on success: kept apart from the JSON results of the other operations.
    auto target = resolve_share_path(*folders, text_of(message, "path"));
    if (!target) co_return error_reply(id, target.error());
    if (target->is_list) co_return error_reply(id, check_inside_share());
    const std::uint64_t len = std::min(count_of(message, "len"), kShareReadMax);
    if (len == 0) co_return bytes_reply(id, {});
    auto bytes = co_await fs.preview(target->local_path, count_of(message, "offset"), len);
    if (!bytes) co_return error_reply(id, bytes.error());
    co_return bytes_reply(id, *bytes);
  }
  auto result = co_await run_op(fs, *folders, op, message);
  if (!result) co_return error_reply(id, result.error());
  co_return text_reply(id, "result", *result);
}

Task<void> handle_share_request(std::shared_ptr<LocalFs> fs, SharedFolders folders, json::Value message,
                                std::uint64_t id, ShareReplyWriter writer) {
  WsMessage reply = co_await answer_share_request(*fs, std::move(folders), std::move(message), id);
  writer(std::move(reply));
}

}  // namespace zav::desktop
