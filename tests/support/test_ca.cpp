/*
 * Shells out to openssl for every key and certificate and leaves the results, with the tool's
 * logs, in the folder given to the constructor. The constructor writes the self-signed CA pair
 * that issue() later signs with, so the folder must exist first and stay in place. A step that
 * exits with a non-zero status becomes an exception.
 */
#include "tests/support/test_ca.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zav::test {

void run_tool(const std::string& command, const std::filesystem::path& log) {
  // Each run truncates the log, so the text thrown is the failing command's alone even where
  // issue() uses one log for two steps.
  const std::string full = command + " >" + log.string() + " 2>&1";
  if (std::system(full.c_str()) != 0) {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    throw std::runtime_error("failed: " + command + "\n" + text.str());
  }
}

TestCa::TestCa(std::filesystem::path dir) : dir_(std::move(dir)) {
  cert_ = dir_ / "test-ca.pem";
  key_ = dir_ / "test-ca.key";
  run_tool("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=ZAV Courier test CA' -keyout " +
               key_.string() + " -out " + cert_.string() +
               " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign",
           dir_ / "test-ca.log");
}

ServerCert TestCa::issue(const std::string& file_stem, const std::vector<std::string>& names) const {
  ServerCert out{dir_ / (file_stem + ".pem"), dir_ / (file_stem + ".key")};
  std::string san;
  for (const auto& n : names) {
    const bool ip = !n.empty() && n.find_first_not_of("0123456789.:") == std::string::npos;
    if (!san.empty()) san += ',';
    san += ip ? "IP:" : "DNS:";
    san += n;
  }
  const auto ext = dir_ / (file_stem + ".ext");
  std::ofstream(ext) << "subjectAltName=" << san << "\nextendedKeyUsage=serverAuth\n";
  const auto csr = dir_ / (file_stem + ".csr");
  const auto log = dir_ / (file_stem + ".log");
  // The first name is also the common name; an empty list makes at(0) throw std::out_of_range.
  run_tool("openssl req -newkey rsa:2048 -nodes -subj '/CN=" + names.at(0) + "' -keyout " + out.key.string() +
               " -out " + csr.string(),
           log);
  // The names enter the certificate here through the extension file, as the request does not carry
  // them.
  run_tool("openssl x509 -req -in " + csr.string() + " -CA " + cert_.string() + " -CAkey " + key_.string() +
               " -CAcreateserial -days 2 -extfile " + ext.string() + " -out " + out.cert.string(),
           log);
  return out;
}

}  // namespace zav::test
