#include "core/engine/job_keys.hpp"

#include <fmt/format.h>

#include <string_view>

namespace zav {

std::vector<std::string> server_keys(const TransferJob& job) {
  std::vector<std::string> keys{job.profile_id};
  if (job.dest_profile_id) keys.push_back(*job.dest_profile_id);
  return keys;
}

std::string destination_key(const TransferJob& job) {
  if (job.is_dir) return {};
  // A NUL cannot occur in a site id or a path, so the parts cannot run into each other.
  switch (job.direction) {
    case Direction::Upload:
      return fmt::format("site:{}{}{}", job.profile_id, '\0', job.remote_path);
    case Direction::Download:
      return fmt::format("local:{}{}", '\0', job.local_path);
    case Direction::Copy:
      return fmt::format("site:{}{}{}", job.dest_profile_id.value_or(""), '\0', job.local_path);
  }
  return {};
}

namespace {

std::string auth_key(const AuthMode& auth) {
  return fmt::format("{}:{}", to_text(auth.kind()), auth.key_path());
}

}  // namespace

std::string connection_key(const Profile& site) {
  const std::string passive =
      site.passive_mode ? fmt::format("Some({})", *site.passive_mode ? "true" : "false") : "None";
  std::string key = fmt::format("{}|{}|{}|{}|{}", protocol_info(site.protocol).key_name, site.host, site.port,
                                site.username, passive);
  // Everything else that changes how the connection is made, each part after a NUL (which no
  // field holds), so that an edited site never gets a connection made the old way.
  const auto add = [&key](std::string_view part) {
    key.push_back('\0');
    key.append(part);
  };
  if (!site.auth.is(AuthMode::Kind::Password)) add(fmt::format("auth={}", auth_key(site.auth)));
  if (site.proxy)
    add(fmt::format("proxy={}:{}:{}:{}", to_text(site.proxy->kind), site.proxy->host, site.proxy->port,
                    site.proxy->username.value_or("")));
  if (site.jump)
    add(fmt::format("jump={}:{}:{}:{}", site.jump->host, site.jump->port, site.jump->username,
                    auth_key(site.jump->auth)));
  if (site.region) add(fmt::format("region={}", *site.region));
  if (site.managed) add("managed");
  return key;
}

std::string job_display_name(const TransferJob& job) {
  const std::string& path = job.direction == Direction::Upload ? job.local_path : job.remote_path;
  std::string_view rest(path);
  while (!rest.empty()) {
    const auto cut = rest.find_last_of("/\\");
    const std::string_view piece = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
    if (!piece.empty()) return std::string(piece);
    rest = rest.substr(0, cut);
  }
  return path;
}

}  // namespace zav
