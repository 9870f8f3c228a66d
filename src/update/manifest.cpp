/*
 * Turns a manifest body into a Manifest, failing with a text that names the first faulty member.
 * parse_manifest reads the required version, then the optional notes and pub_date through
 * optional_text, then picks the package entry and reads its url and signature through
 * required_text. The entry is the target's object under "platforms" when that member exists, else
 * the top-level object. is_https_url guards the package address here and is also used by the
 * updater.
 */
#include "update/manifest.h"

#include <boost/url/parse.hpp>

#include "base/json_util.h"

namespace vyx::update {

namespace {

// Missing and null are the same: absent. Anything but a string is an error.
Result<std::optional<std::string>> optional_text(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return Err(std::string("the manifest's \"") + key + "\" is not a string");
  return std::optional<std::string>(it->get<std::string>());
}

// A missing key, a null and any non-string value all give this one error. `where` is appended as
// is, so an entry under "platforms" reads "...has no \"url\" text for linux-x86_64".
Result<std::string> required_text(const json& object, const char* key, std::string_view where) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    return Err("the manifest has no \"" + std::string(key) + "\" text" + std::string(where));
  }
  return it->get<std::string>();
}

}  // namespace

bool is_https_url(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  return parsed && parsed->scheme_id() == boost::urls::scheme::https && parsed->has_authority() &&
         !parsed->host().empty();
}

Result<Manifest> parse_manifest(std::string_view body, std::string_view target) {
  // With exceptions off, a malformed body yields a value that is not an object, so the next line
  // reports it instead of throwing.
  const json doc = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return Err("the manifest is not a JSON object");

  Manifest m;
  auto version = required_text(doc, "version", "");
  if (!version) return Err(version.error());
  m.version_text = version.value();
  auto parsed = parse_version(m.version_text);
  if (!parsed)
    return Err("the manifest's version \"" + m.version_text + "\" is not a semantic version");
  m.version = std::move(parsed).value();

  auto notes = optional_text(doc, "notes");
  if (!notes) return Err(notes.error());
  m.notes = std::move(notes).value();

  auto date = optional_text(doc, "pub_date");
  if (!date) return Err(date.error());
  // A pub_date that is present but unreadable fails the whole manifest; an absent or null one
  // leaves date empty.
  if (date.value()) {
    m.date = parse_rfc3339(*date.value());
    if (!m.date) return Err("the manifest's pub_date is not an RFC 3339 date");
  }

  const json* entry = &doc;
  std::string where;
  // When "platforms" exists, any top-level url and signature are ignored, and the target must
  // match a key exactly.
  if (auto platforms = doc.find("platforms"); platforms != doc.end()) {
    if (!platforms->is_object()) return Err("the manifest's \"platforms\" is not an object");
    auto it = platforms->find(target);
    if (it == platforms->end() || !it->is_object()) {
      return Err("the manifest has no package for " + std::string(target));
    }
    entry = &*it;
    where = " for " + std::string(target);
  }
  auto url = required_text(*entry, "url", where);
  if (!url) return Err(url.error());
  auto signature = required_text(*entry, "signature", where);
  if (!signature) return Err(signature.error());
  // Runs after both texts are read, so a missing signature is reported before a bad scheme.
  if (!is_https_url(url.value())) return Err("the package URL is not an https URL");
  m.url = std::move(url).value();
  m.signature = std::move(signature).value();
  return m;
}

}  // namespace vyx::update
