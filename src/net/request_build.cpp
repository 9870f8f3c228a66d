#include "net/request_build.h"

#include <boost/url/parse.hpp>

namespace vyx {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void append_percent(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

// The WHATWG path percent-encode set: C0 controls, space, '"', '#', '<', '>', '?', '`', '{',
// '}', and every byte above 0x7E (so non-ASCII text goes out as its UTF-8 bytes).
bool in_path_encode_set(unsigned char c) {
  switch (c) {
    case ' ':
    case '"':
    case '#':
    case '<':
    case '>':
    case '?':
    case '`':
    case '{':
    case '}':
      return true;
    default:
      return c < 0x20 || c > 0x7E;
  }
}

}  // namespace

bool path_rules_allow(std::string_view path) {
  if (path.find("..") != std::string_view::npos) return false;
  if (path.find('?') != std::string_view::npos) return false;
  if (path.find('#') != std::string_view::npos) return false;
  return path.starts_with('/');
}

bool is_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

std::string form_urlencode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '*' || c == '-' || c == '.' || c == '_';
    if (keep) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      append_percent(out, c);
    }
  }
  return out;
}

std::string query_text(const json& object) {
  std::string out;
  if (!object.is_object()) return out;
  // json keeps object members in byte order of their keys.
  for (const auto& [key, value] : object.items()) {
    if (value.is_null()) continue;
    if (!out.empty()) out += '&';
    out += form_urlencode(key);
    out += '=';
    out +=
        form_urlencode(value.is_string() ? value.get_ref<const std::string&>() : to_compact(value));
  }
  return out;
}

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// RFC 3986 pchar or "/": unreserved, sub-delims, ":", "@", and well-formed "%XX" escapes.
bool is_plain_path(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos;
    if (plain) continue;
    if (c != '%' || i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) {
      return false;
    }
    i += 2;
  }
  return true;
}

// The base's text without trailing "/", then the path; `start` tells where the path begins.
std::string joined_text(boost::urls::url_view base, std::string_view path,
                        std::size_t* start = nullptr) {
  std::string text(base.buffer());
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (start != nullptr) *start = text.size();
  text.reserve(text.size() + path.size());
  for (unsigned char c : path) {
    if (in_path_encode_set(c)) {
      append_percent(text, c);
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

}  // namespace

Result<boost::urls::url> build_request_url(boost::urls::url_view base, std::string_view path,
                                           const std::optional<json>& query) {
  const std::string text = joined_text(base, path);
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return Err(parsed.error().message());
  boost::urls::url url(*parsed);
  if (query) {
    std::string q = url.has_query() ? std::string(url.encoded_query()) : std::string();
    const std::string pairs = query_text(*query);
    if (!q.empty() && !pairs.empty()) q += '&';
    q += pairs;
    url.set_encoded_query(q);
  }
  return url;
}

Result<std::string> build_request_url_text(boost::urls::url_view base, std::string_view path,
                                           const std::optional<json>& query) {
  if (query) {
    auto url = build_request_url(base, path, query);
    if (!url) return Err(std::move(url).error());
    return std::string(url->buffer());
  }
  std::size_t start = 0;
  std::string text = joined_text(base, path, &start);
  // A valid URL followed by "/" and path characters is a valid URL, unless a "//" makes them an
  // authority (after a base of only a scheme): only other paths need the parser, which would
  // answer this very text.
  const std::string_view added = std::string_view(text).substr(start);
  if (added.starts_with('/') && !added.starts_with("//") && is_plain_path(added)) return text;
  if (auto parsed = boost::urls::parse_uri(text); !parsed) return Err(parsed.error().message());
  return text;
}

}  // namespace vyx
