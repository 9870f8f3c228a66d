// The update manifest the endpoints serve:
//   {"version": "1.2.0", "notes": "...", "pub_date": "2025-03-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
// or with "url" and "signature" at the top level. "notes" and "pub_date" may be missing or null.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "update/release_date.h"
#include "update/version.h"

namespace vyx::update {

struct Manifest {
  std::string version_text;  // as the manifest wrote it
  Version version;
  std::optional<std::string> notes;
  std::optional<ReleaseDate> date;
  std::string url;        // https only
  std::string signature;  // base64 of a minisign signature file
};

// `target` is this system's key inside "platforms". The error texts name the faulty member.
Result<Manifest> parse_manifest(std::string_view body, std::string_view target);

// True when the text parses as an absolute URL whose scheme is https.
bool is_https_url(std::string_view url);

}  // namespace vyx::update
