#include "core/net/detail/curl_transfer.hpp"

#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <strings.h>

#include <cctype>
#include <charconv>
#include <cstring>

#include "core/net/http_client.hpp"

namespace zav::detail {
namespace {

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (std::isalnum(c)) continue;
    if (!std::strchr("!#$%&'*+-.^_`|~", c) || c == 0) return false;
  }
  return true;
}

bool has_control_byte(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// Loads the extra CA file into the verification store beside the system's certificates.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* file) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  return X509_STORE_load_file(store, static_cast<const char*>(file)) == 1 ? CURLE_OK
                                                                          : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

CurlTransfer::CurlTransfer() : easy(curl_easy_init()) {}

CurlTransfer::~CurlTransfer() {
  if (easy) curl_easy_cleanup(easy);
  if (header_list) curl_slist_free_all(header_list);
}

Status CurlTransfer::prepare(const HttpRequest& request, const HttpClientOptions& options) {
  if (!easy) return fail(CoreError::connection("cannot set up HTTPS: out of memory"));
  if (!is_token(request.method))
    return fail(CoreError::invalid(fmt::format("invalid request method {:?}", request.method)));
  if (request.url.empty() || has_control_byte(request.url) || request.url.find(' ') != std::string::npos)
    return fail(CoreError::invalid("the address holds spaces or control characters"));
  if (!request.url.starts_with("http://") && !request.url.starts_with("https://"))
    return fail(CoreError::invalid("only http and https addresses are supported"));

  bool caller_expect = false;
  for (const HttpHeader& h : request.headers) {
    ZAV_TRY_VOID(check_http_header(h.name, h.value));
    if (strcasecmp(h.name.c_str(), "Expect") == 0) caller_expect = true;
    // "Name;" is libcurl's way of sending a header with an empty value.
    const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    header_list = curl_slist_append(header_list, line.c_str());
  }
  // No "Expect: 100-continue" pause before a body unless the caller asks for it.
  if (!caller_expect) header_list = curl_slist_append(header_list, "Expect:");

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");  // never a proxy from the environment
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.extra_ca_file) {
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &add_extra_ca);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, options.extra_ca_file->c_str());
  }
  if (!options.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent.c_str());
  if (options.connect_timeout)
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout->count()));
  // The idle read time-out is ours (CurlMulti's sweep), not libcurl's low-speed check: that one
  // also fires while our own side is the slow one (a body source that waits, a reader that pauses).
  idle_limit = options.read_timeout;
  last_activity = std::chrono::steady_clock::now();
  if (options.total_timeout)
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout->count()));
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(options.idle_connection_age.count()));

  // Redirects are HttpClient's (one transfer per hop): libcurl never follows one.

  if (const auto* basic = std::get_if<HttpBasicAuth>(&request.auth)) {
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(easy, CURLOPT_USERNAME, basic->user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, basic->password.c_str());
  } else if (const auto* bearer = std::get_if<HttpBearerAuth>(&request.auth)) {
    if (has_control_byte(bearer->token))
      return fail(CoreError::invalid("the access token holds control characters"));
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BEARER));
    curl_easy_setopt(easy, CURLOPT_XOAUTH2_BEARER, bearer->token.c_str());
  }
  max_body = request.max_response_bytes;

  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::on_write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);

  std::optional<std::uint64_t> length;
  if (const auto* text = std::get_if<std::string>(&request.body)) {
    has_upload = true;
    if (!text->empty()) upload.emplace_back(text->begin(), text->end());
    upload_end = true;
    length = text->size();
  } else if (const auto* stream = std::get_if<HttpStreamBody>(&request.body)) {
    if (!stream->source) return fail(CoreError::invalid("a streamed body needs a source"));
    has_upload = true;
    length = stream->length;
  } else if (request.method == "PUT" || request.method == "POST") {
    has_upload = true;  // an empty body, sent with "Content-Length: 0"
    upload_end = true;
    length = 0;
  }

  if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (!has_upload) {
    if (request.method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else {
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    if (request.method != "PUT") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // Unknown length: HTTP/1.1 chunked.
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE,
                     length ? static_cast<curl_off_t>(*length) : curl_off_t{-1});
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &CurlTransfer::on_read);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, 64L * 1024);
  }
  return {};
}

size_t CurlTransfer::on_header(char* data, size_t size, size_t count, void* self_ptr) {
  auto* self = static_cast<CurlTransfer*>(self_ptr);
  const size_t len = size * count;
  const std::string_view line(data, len);
  bool ready = false;
  {
    std::lock_guard lock(self->mutex);
    self->last_activity = std::chrono::steady_clock::now();
    if (line.starts_with("HTTP/")) {
      // A new head: an interim 1xx reply comes before the final one.
      self->headers.clear();
      self->status = 0;
      const auto space = line.find(' ');
      if (space != std::string_view::npos && space + 4 <= line.size()) {
        unsigned code = 0;
        auto [p, ec] = std::from_chars(line.data() + space + 1, line.data() + space + 4, code);
        if (ec == std::errc{} && p == line.data() + space + 4)
          self->status = static_cast<std::uint16_t>(code);
      }
    } else if (trim_ows(line).empty()) {
      const bool interim = self->status < 200;
      if (!interim && !self->head_ready) {
        self->head_ready = true;
        ready = true;
      }
    } else if ((line.front() == ' ' || line.front() == '\t') && !self->headers.empty()) {
      self->headers.back().value += " ";
      self->headers.back().value += trim_ows(line);
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      self->headers.push_back(
          {std::string(trim_ows(line.substr(0, colon))), std::string(trim_ows(line.substr(colon + 1)))});
    }
  }
  if (ready) self->on_head.notify_one();
  return len;
}

OwnedChunk CurlTransfer::take_spare_piece() {
  OwnedChunk piece;
  if (spare.empty()) {
    piece.block = new_chunk_block();
  } else {
    piece.block = std::move(spare.back());
    spare.pop_back();
  }
  return piece;
}

bool CurlTransfer::piece_ready() const {
  if (body.empty() || (filling_last && body.size() == 1)) return false;
  // Only the last piece can be short; it waits for more unless the body has ended or it is ripe.
  return body.size() > 1 || body.front().len == kHttpPiece || partial_ripe || done;
}

bool CurlTransfer::holds_partial() {
  std::lock_guard lock(mutex);
  return !body.empty() && body.back().len < kHttpPiece && !partial_ripe;
}

void CurlTransfer::ripen() {
  {
    std::lock_guard lock(mutex);
    if (body.empty() || body.back().len == kHttpPiece) return;
    partial_ripe = true;
    if (!reader_waiting) return;
    reader_waiting = false;
  }
  on_body.notify_one();
}

size_t CurlTransfer::on_write(char* data, size_t size, size_t count, void* self_ptr) {
  auto* self = static_cast<CurlTransfer*>(self_ptr);
  const size_t len = size * count;
  bool head_now = false;
  {
    std::lock_guard lock(self->mutex);
    if (self->body_queued >= kRecvHighWater) {
      self->recv_paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (self->max_body && self->body_total + len > *self->max_body) {
      self->local_failure =
          CoreError::protocol(fmt::format("the reply is larger than {} bytes", *self->max_body));
      return 0;  // not the length given: libcurl aborts the transfer
    }
    // A body without a head's blank line first (an HTTP/0.9-style reply) still ends the head.
    head_now = !self->head_ready;
    self->last_activity = std::chrono::steady_clock::now();
    self->head_ready = true;
  }
  if (head_now) self->on_head.notify_one();
  for (std::size_t at = 0; at < len;) {
    OwnedChunk* last = nullptr;
    {
      std::lock_guard lock(self->mutex);
      if (self->body.empty() || self->body.back().len >= kHttpPiece) {
        self->body.push_back(self->take_spare_piece());
        self->partial_ripe = false;  // a new last piece waits for its own time
      }
      last = &self->body.back();
      self->filling_last = true;
    }
    const std::size_t n = std::min(len - at, kHttpPiece - last->len);
    std::memcpy(last->block.get() + last->len, data + at, n);
    last->len += n;
    at += n;
    bool wake = false;
    {
      std::lock_guard lock(self->mutex);
      self->filling_last = false;
      self->body_queued += n;
      self->body_total += n;
      // A full piece goes to the reader at once, so it works while the rest is copied.
      if (self->reader_waiting && last->len == kHttpPiece) {
        self->reader_waiting = false;
        wake = true;
      }
    }
    if (wake) self->on_body.notify_one();
  }
  return len;
}

size_t CurlTransfer::on_read(char* data, size_t size, size_t count, void* self_ptr) {
  auto* self = static_cast<CurlTransfer*>(self_ptr);
  const size_t room = size * count;
  size_t n = 0;
  bool drained = false;
  {
    std::lock_guard lock(self->mutex);
    while (n < room && !self->upload.empty()) {
      Bytes& front = self->upload.front();
      const size_t take = std::min(room - n, front.size() - self->upload_pos);
      std::memcpy(data + n, front.data() + self->upload_pos, take);
      n += take;
      self->upload_pos += take;
      if (self->upload_pos == front.size()) {
        self->upload_spare.push_back(std::move(front));
        self->upload.pop_front();
        self->upload_pos = 0;
        // One call may take several pieces: the pump is woken if it waited for any of them.
        drained = drained || self->pump_waiting;
        self->pump_waiting = false;
      }
    }
    if (n > 0) {
      self->last_activity = std::chrono::steady_clock::now();
    } else if (self->local_failure) {
      return CURL_READFUNC_ABORT;
    } else if (!self->upload_end) {
      self->send_paused = true;
      return CURL_READFUNC_PAUSE;
    }
  }
  if (drained) self->on_space.notify_one();
  return n;
}

}  // namespace zav::detail
