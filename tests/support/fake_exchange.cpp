/*
 * Starts the Python fake exchange as a child server and talks to it over its own HTTP control
 * paths under "/__fake". The constructor reads one ready line giving the API port and the silent
 * port. Every later call goes through control(), which sends one libcurl request and throws on any
 * transport failure or non-200 status. Scripted answers are turned into JSON with base64 bodies,
 * so any bytes survive. Recorded requests come back the same way and are decoded into
 * RecordedRequest values.
 */
#include "support/fake_exchange.h"

#include <curl/curl.h>
#include <sodium.h>

#include <cctype>
#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "support/poll.h"

namespace vyx::testing {

namespace {

using nlohmann::json;

// A control answer may wait on the stream's own deadline (a hang deadline) first.
constexpr auto kControlDeadline = 2 * kHangDeadline;

std::string to_base64(std::string_view bytes) {
  // The encoded length from libsodium counts a terminating NUL; for 3 input bytes cap is 5, four
  // characters plus the NUL.
  const std::size_t cap = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(cap, '\0');
  sodium_bin2base64(out.data(), cap, reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // Drops that NUL: the 5 above become the 4 base64 characters.
  out.resize(cap - 1);  // the terminating NUL
  return out;
}

std::string from_base64(std::string_view text) {
  // Decoded data is never longer than its base64 text, so the text's size is enough room.
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    // A failed decode throws rather than handing a test a wrong body.
    throw std::runtime_error("fake exchange: bad base64 from the server");
  }
  out.resize(len);
  return out;
}

// ASCII case-insensitive equality, as HTTP header names need: "Content-Type" and "content-type"
// match, names of different lengths never do.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts to unsigned char keep std::tolower defined for bytes above 127.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

json answer_json(const FakeAnswer& a) {
  // Headers go as an array of [name, value] pairs, so order and duplicates reach the server
  // unchanged.
  json headers = json::array();
  for (const auto& [n, v] : a.headers) headers.push_back({n, v});
  json j = {{"status", a.status},
            {"headers", headers},
            {"body_b64", to_base64(a.body)},
            {"set_cookies", a.set_cookies},
            {"delay_ms", a.delay_ms},
            {"body_delay_ms", a.body_delay_ms},
            {"hang", a.hang},
            {"drop", a.drop},
            {"reset", a.reset_connection},
            {"close_after_ms", a.close_after_ms}};
  // The optional fields are only added when set, so the server sees them absent rather than null.
  if (a.cut_after) j["cut_after"] = *a.cut_after;
  if (a.raw) j["raw_b64"] = to_base64(*a.raw);
  if (a.redirect) j["redirect"] = *a.redirect;
  if (a.hold) j["hold"] = *a.hold;
  return j;
}

// libcurl write callback: appends each chunk to the reply string, and returning the full size * n
// tells libcurl every byte was taken; a smaller count would abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

std::vector<std::string> server_args(const FakeExchangeOptions& options) {
  // Without a certificate the server runs plain HTTP; with one, the key is dereferenced too, so a
  // key must be given whenever a certificate is.
  if (!options.cert) return {};
  return {"--cert", options.cert->string(), "--key", options.key->string()};
}

}  // namespace

// An answer with that status and body and a single JSON Content-Type header.
FakeAnswer FakeAnswer::json(int status, std::string body) {
  FakeAnswer a;
  a.status = status;
  a.headers = {{"Content-Type", "application/json"}};
  a.body = std::move(body);
  return a;
}

FakeAnswer FakeAnswer::text(int status, std::string body) {
  FakeAnswer a;
  a.status = status;
  a.headers = {{"Content-Type", "text/plain"}};
  a.body = std::move(body);
  return a;
}

// Returns the first match only; header_count tells whether there were duplicates.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (same_name(n, name)) return v;
  }
  return std::nullopt;
}

std::size_t RecordedRequest::header_count(std::string_view name) const {
  std::size_t count = 0;
  for (const auto& [n, v] : headers) count += same_name(n, name) ? 1 : 0;
  return count;
}

// tls_ only records whether a certificate was given; origin() picks the scheme from it.
FakeExchange::FakeExchange(FakeExchangeOptions options)
    : tls_(options.cert.has_value()),
      server_("fake exchange", "fake_exchange.py", server_args(options)) {
  // libsodium must be initialized before the base64 helpers run.
  if (sodium_init() < 0) throw std::runtime_error("fake exchange: sodium_init");
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Blocks until the server prints its ready line; .at throws if either port is missing.
  const json ready = json::parse(server_.read_line(kHangDeadline));
  port_ = ready.at("port").get<std::uint16_t>();
  silent_port_ = ready.at("silent_port").get<std::uint16_t>();
}

FakeExchange::~FakeExchange() = default;

std::string FakeExchange::origin() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string FakeExchange::api_base() const {
  return origin() + std::string(kApiPrefix);
}

std::string FakeExchange::control(std::string_view method, std::string_view path,
                                  std::string_view body) const {
  CURL* e = curl_easy_init();
  if (e == nullptr) throw std::runtime_error("fake exchange: curl_easy_init");
  // Control paths live under "/__fake" on the same origin, e.g. "/__fake/script".
  const std::string url = origin() + "/__fake" + std::string(path);
  // Copies into std::string because libcurl needs NUL-terminated text, which a string_view need
  // not have.
  const std::string m(method);
  const std::string b(body);
  std::string reply;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  // "*" bypasses any proxy from the environment, so control traffic always goes straight to
  // 127.0.0.1.
  curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(kControlDeadline.count()));
  // Certificate checks are off so a test's self-made certificate does not break control calls.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);  // the control channel only
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
  if (m == "POST") {
    // libcurl does not copy POSTFIELDS; b stays alive until curl_easy_perform returns.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, b.c_str());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(b.size()));
  }
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &reply);
  const CURLcode rc = curl_easy_perform(e);
  // Stays 0 when no response arrived, so a transport failure also fails the status check.
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(e);
  if (rc != CURLE_OK || status != 200) {
    throw std::runtime_error("fake exchange: control " + url + " failed: " +
                             curl_easy_strerror(rc) + " " + std::to_string(status) + " " + reply);
  }
  return reply;
}

void FakeExchange::script(std::string_view method, std::string_view api_path,
                          std::vector<FakeAnswer> answers) {
  json responses = json::array();
  for (const auto& a : answers) responses.push_back(answer_json(a));
  const json spec = {{"method", std::string(method)},
                     {"path", std::string(kApiPrefix) + std::string(api_path)},
                     {"responses", responses}};
  control("POST", "/script", spec.dump());
}

std::vector<RecordedRequest> FakeExchange::requests() const {
  const json list = json::parse(control("GET", "/requests", ""));
  std::vector<RecordedRequest> out;
  for (const auto& r : list) {
    RecordedRequest rec;
    rec.method = r.at("method").get<std::string>();
    rec.path = r.at("path").get<std::string>();
    rec.has_query = r.at("has_query").get<bool>();
    rec.query = r.at("query").get<std::string>();
    for (const auto& h : r.at("headers")) {
      rec.headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
    }
    rec.cookies = r.at("cookies").get<std::map<std::string, std::string>>();
    // Bodies travel as base64 so binary bytes survive JSON; a bad encoding throws.
    rec.body = from_base64(r.at("body_b64").get<std::string>());
    out.push_back(std::move(rec));
  }
  return out;
}

void FakeExchange::reset() {
  control("POST", "/reset", "");
}

void FakeExchange::release(std::string_view name) {
  // The name is sent as a JSON object {"name": ...}.
  control("POST", "/release", json{{"name", std::string(name)}}.dump());
}

std::string FakeExchange::stream_command(std::string_view command_json) const {
  // The command JSON is passed through unchanged and the raw reply body returned.
  return control("POST", "/stream", command_json);
}

}  // namespace vyx::testing
