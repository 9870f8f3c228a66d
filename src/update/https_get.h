// The updater's own HTTPS requests: blocking libcurl transfers, run on the blocking pool.
// Only https is spoken (redirects too), certificates and host names are always verified. A
// request ends soon (within about a second) after its stop token is asked to stop: the program
// is on its way out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "base/result.h"

namespace vyx::update {

struct HttpsSettings {
  std::string user_agent;
  // A PEM file of extra trusted roots beside the system's; empty in production.
  std::string extra_ca_file;
};

struct DocumentAnswer {
  long status = 0;
  std::string body;
};

// GET of a small document, the whole request limited by `timeout`. Any HTTP status is an
// answer; a body above `max_bytes` is an error, and so is a stop ("the request was stopped").
Result<DocumentAnswer> get_document(const std::string& url, std::chrono::milliseconds timeout,
                                    std::size_t max_bytes, const HttpsSettings& settings,
                                    std::stop_token stop = {});

// Told every received piece of the body: its length and the announced total, if any.
using PieceCallback = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

struct DownloadLimits {
  std::chrono::milliseconds connect_timeout{30000};
  // A download that receives nothing for this long ends with an error.
  std::chrono::seconds stall_time{60};
};

// GET of a package, written to `fd` as it arrives. Fails on a status outside 200-299, and with
// "the download was stopped" on a stop.
Status download_to(const std::string& url, int fd, const PieceCallback& on_piece,
                   const HttpsSettings& settings, const DownloadLimits& limits = {},
                   std::stop_token stop = {});

// The value of a Content-Length header: digits only and no overflow, else none.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace vyx::update
