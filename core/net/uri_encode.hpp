// Percent-encoding of URL pieces, one encoder for every HTTP backend (WebDAV request URLs, the S3
// signer and its copy source), and its inverse for paths a server sends back. Byte-wise over the
// text's UTF-8 form; pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace zav {

// A-Z, a-z, 0-9, "-", ".", "_", "~" stay; "/" stays when keep_slashes; every other byte becomes
// "%" and two upper-case hexadecimal digits (a space %20, é %C3%A9, "?" %3F, "%" %25).
std::string uri_encode(std::string_view text, bool keep_slashes);

// "%" and two hexadecimal digits (either case) become that byte; a "%" not followed by two digits
// is copied unchanged; "+" stays "+". The result may hold any bytes (NUL and "/" included).
std::string percent_decode(std::string_view text);

}  // namespace zav
