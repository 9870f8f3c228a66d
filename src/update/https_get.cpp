/*
 * Runs the updater's two HTTPS GETs on one libcurl easy handle each, blocking until the transfer
 * ends. Both start from common_options, hook the stop token into curl's progress callback, and
 * hand the body to a sink struct through the write callback. get_document collects a bounded body
 * in memory, while download_to writes each piece to a file descriptor and tracks Content-Length
 * from the header callback. After curl_easy_perform, each checks the stop first, then what its
 * sink recorded, then curl's own code, so the message names the real cause.
 */
#include "update/https_get.h"

#include <openssl/ssl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/ascii.h"
#include "net/curl_handles.h"

namespace vyx::update {

namespace {

constexpr long kMaxRedirects = 5;

// curl calls this with its SSL_CTX before the handshake; `file` is the settings' extra_ca_file,
// which the caller's settings keep alive through the transfer. Returning an error code fails the
// transfer instead of silently skipping the extra roots.
CURLcode add_extra_roots(CURL*, void* ssl_ctx, void* file) {
  // Adds to the store curl filled with the system's roots.
  const auto* path = static_cast<const std::string*>(file);
  if (SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(ssl_ctx), path->c_str(), nullptr) != 1) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

// The options every updater request shares. False when one could not be set.
bool common_options(CURL* e, const std::string& url, const HttpsSettings& s, char* error_buffer,
                    curl_slist* headers) {
  bool ok = true;
  // Every option is still set, but after the first failure `ok` stays false.
  auto set = [&](CURLcode rc) { ok = ok && rc == CURLE_OK; };
  set(curl_easy_setopt(e, CURLOPT_URL, url.c_str()));
  set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https"));
  set(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
  set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects));
  set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer));
  set(curl_easy_setopt(e, CURLOPT_USERAGENT, s.user_agent.c_str()));
  set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers));
  if (!s.extra_ca_file.empty()) {
    set(curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, add_extra_roots));
    set(curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &s.extra_ca_file));
  }
  return ok;
}

// curl asks this often while data flows and about once a second while it waits.
int on_progress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return makes curl abort with CURLE_ABORTED_BY_CALLBACK; `stop` points at the
  // caller's stop_token parameter, which lives across the perform.
  return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

// Ends the transfer once `stop` is asked to (CURLE_ABORTED_BY_CALLBACK). False when an option
// could not be set.
bool stop_on(CURL* e, const std::stop_token* stop) {
  // NOPROGRESS must be turned off, or curl never calls the progress function.
  return curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_XFERINFODATA, stop) == CURLE_OK;
}

std::string curl_failure(CURLcode code, const char* error_buffer) {
  std::string text = curl_easy_strerror(code);
  // The buffer starts zeroed, so it is empty unless curl wrote details into it.
  if (error_buffer[0] != '\0') text += std::string(": ") + error_buffer;
  return text;
}

// Write target of get_document: too_large tells the caller the size limit ended the transfer, not
// a network fault.
struct DocumentSink {
  std::string body;
  std::size_t max_bytes = 0;
  bool too_large = false;
};

std::size_t on_document(char* data, std::size_t size, std::size_t n, void* self) {
  auto* sink = static_cast<DocumentSink*>(self);
  const std::size_t len = size * n;
  // Returning fewer bytes than offered makes curl end with a write error. Example: max_bytes 1000,
  // 900 already held, a 200-byte piece gives 1100 > 1000, so nothing of it is kept.
  if (sink->body.size() + len > sink->max_bytes) {
    sink->too_large = true;
    return 0;
  }
  sink->body.append(data, len);
  return len;
}

// Shared by the header and body callbacks of one download_to call; failure carries the reason when
// either of them refuses data.
struct DownloadSink {
  CURL* easy = nullptr;
  int fd = -1;
  const PieceCallback* on_piece = nullptr;
  // Content-Length of the response being received; reset by every status line.
  std::optional<std::uint64_t> total;
  bool length_seen = false;
  bool length_readable = true;
  bool checked_status = false;
  std::string failure;  // why the write callback stopped the transfer
};

std::size_t on_download_header(char* data, std::size_t size, std::size_t n, void* self) {
  auto* sink = static_cast<DownloadSink*>(self);
  const std::size_t len = size * n;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A new status line, as after a redirect or an interim response, starts a fresh response, so an
  // earlier Content-Length must not carry over.
  if (line.starts_with("HTTP/")) {
    sink->total.reset();
    sink->length_seen = false;
    sink->length_readable = true;
    return len;
  }
  const auto colon = line.find(':');
  // Header names match case-insensitively; lines without a colon and other headers pass through
  // untouched.
  if (colon == std::string_view::npos || lower_ascii(line.substr(0, colon)) != "content-length") {
    return len;
  }
  auto value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  const auto parsed = parse_content_length(value);
  // Two different lengths are as unreadable as one that does not parse.
  if (!parsed || (sink->length_seen && sink->total != parsed)) sink->length_readable = false;
  sink->length_seen = true;
  sink->total = parsed;
  return len;
}

std::size_t on_download_body(char* data, std::size_t size, std::size_t n, void* self) {
  auto* sink = static_cast<DownloadSink*>(self);
  const std::size_t len = size * n;
  // The status is looked at once, on the first body piece, so the body of a non-2xx answer never
  // reaches `fd`.
  if (!sink->checked_status) {
    sink->checked_status = true;
    long status = 0;
    curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      sink->failure = "HTTP status " + std::to_string(status);
      return 0;
    }
  }
  std::size_t written = 0;
  while (written < len) {
    const ssize_t w = ::write(sink->fd, data + written, len - written);
    // An interrupted write is retried; a zero-byte write counts as a failure, so the loop cannot
    // spin.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      sink->failure = std::string("cannot write the package: ") + std::strerror(errno);
      return 0;
    }
    written += static_cast<std::size_t>(w);
  }
  // The callback gets the total only while every Content-Length of this response agreed and
  // parsed.
  const std::optional<std::uint64_t> total =
      sink->length_readable ? sink->total : std::optional<std::uint64_t>();
  (*sink->on_piece)(len, total);
  return len;
}

}  // namespace

// from_chars takes no sign or spaces here and reports overflow as an error; requiring `end` at the
// last byte rejects trailing text, e.g. "12a" gives none.
std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

Result<DocumentAnswer> get_document(const std::string& url, std::chrono::milliseconds timeout,
                                    std::size_t max_bytes, const HttpsSettings& settings,
                                    std::stop_token stop) {
  constexpr const char* kStopped = "the request was stopped";
  // A stop that came before the call costs no network setup.
  if (stop.stop_requested()) return Err(kStopped);
  curl::ensure_global_init();
  curl::EasyPtr easy(curl_easy_init());
  if (!easy) return Err("cannot make an HTTP request");
  CURL* e = easy.get();
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl::SlistPtr headers;
  // The header list is owned by `headers` and must outlive curl_easy_perform, which reads it.
  if (!curl::slist_append(headers, "Accept: application/json")) return Err("out of memory");
  DocumentSink sink;
  sink.max_bytes = max_bytes;
  bool ok = common_options(e, url, settings, error_buffer, headers.get());
  // The same limit bounds both the connection phase and the whole transfer.
  const long ms = static_cast<long>(timeout.count());
  ok = ok && curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, ms) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ms) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_document) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
  ok = ok && stop_on(e, &stop);
  if (!ok) return Err("cannot set up the HTTP request");
  // curl reads a zero time-out as none at all.
  if (timeout.count() <= 0) return Err("Timeout was reached");

  const CURLcode rc = curl_easy_perform(e);
  // Only the progress callback aborts on a stop, so this is reported before the size check and
  // curl's generic error.
  if (rc == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) return Err(kStopped);
  // The sink's refusal shows up from curl as a write error; this gives the clearer message.
  if (sink.too_large)
    return Err("the answer is larger than " + std::to_string(max_bytes) + " bytes");
  if (rc != CURLE_OK) return Err(curl_failure(rc, error_buffer));
  DocumentAnswer answer;
  // Any HTTP status counts as an answer here; judging it is left to the caller.
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(sink.body);
  return answer;
}

Status download_to(const std::string& url, int fd, const PieceCallback& on_piece,
                   const HttpsSettings& settings, const DownloadLimits& limits,
                   std::stop_token stop) {
  constexpr const char* kStopped = "the download was stopped";
  if (stop.stop_requested()) return Err(kStopped);
  curl::ensure_global_init();
  curl::EasyPtr easy(curl_easy_init());
  if (!easy) return Err("cannot make an HTTP request");
  CURL* e = easy.get();
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl::SlistPtr headers;
  if (!curl::slist_append(headers, "Accept: application/octet-stream")) return Err("out of memory");
  DownloadSink sink;
  sink.easy = e;
  sink.fd = fd;
  sink.on_piece = &on_piece;
  bool ok = common_options(e, url, settings, error_buffer, headers.get());
  auto set = [&](CURLcode c) { ok = ok && c == CURLE_OK; };
  set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(limits.connect_timeout.count())));
  set(curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L));
  set(curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall_time.count())));
  set(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_download_header));
  set(curl_easy_setopt(e, CURLOPT_HEADERDATA, &sink));
  set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_download_body));
  set(curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink));
  ok = ok && stop_on(e, &stop);
  if (!ok) return Err("cannot set up the HTTP request");

  const CURLcode rc = curl_easy_perform(e);
  if (rc == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) return Err(kStopped);
  // A status or write failure found by the body callback beats curl's generic write error it
  // caused.
  if (!sink.failure.empty()) return Err(sink.failure);
  if (rc != CURLE_OK) return Err(curl_failure(rc, error_buffer));
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  // Needed as well as the body check: a response with no body never calls the write callback, so
  // its status is checked only here.
  if (status < 200 || status > 299) return Err("HTTP status " + std::to_string(status));
  return {};
}

}  // namespace vyx::update
