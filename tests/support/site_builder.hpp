// The one way tests and benches make a saved site (`Profile`): start from plain defaults and set
// what the test is about.
//
//   Profile p = test::new_site("s1").protocol(Protocol::Ftp).host("127.0.0.1").port(2121);
//
// Defaults: name "Site {id}", SFTP, host "example.org", the protocol's default port (kept in step
// with `protocol` until `port` is set), user "me", password login, nothing else. The result is a
// plain value; saving it, its secret and its host key stay with the caller.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/store/profile.hpp"

namespace zav::test {

class SiteBuilder {
 public:
  explicit SiteBuilder(std::string id) {
    p_.id = std::move(id);
    p_.name = "Site " + p_.id;
    p_.host = "example.org";
    p_.username = "me";
    p_.auth = AuthMode::password();
    protocol(Protocol::Sftp);
  }

  SiteBuilder& name(std::string v) {
    p_.name = std::move(v);
    return *this;
  }
  SiteBuilder& protocol(Protocol v) {
    p_.protocol = v;
    if (!port_set_) p_.port = protocol_info(v).default_port;
    return *this;
  }
  SiteBuilder& host(std::string v) {
    p_.host = std::move(v);
    return *this;
  }
  SiteBuilder& port(std::uint16_t v) {
    p_.port = v;
    port_set_ = true;
    return *this;
  }
  SiteBuilder& user(std::string v) {
    p_.username = std::move(v);
    return *this;
  }
  SiteBuilder& auth(AuthMode v) {
    p_.auth = std::move(v);
    return *this;
  }
  SiteBuilder& remote_path(std::string v) {
    p_.remote_path = std::move(v);
    return *this;
  }

  const Profile& profile() const { return p_; }
  operator Profile() const { return p_; }  // NOLINT: a builder reads as the value it builds

 private:
  Profile p_;
  bool port_set_ = false;
};

inline SiteBuilder new_site(std::string id) {
  return SiteBuilder(std::move(id));
}

}  // namespace zav::test
