// The file name an export proposes in the save dialog, and the dialog's file-type filter.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/save_dialog.h"

namespace vyx {

// The longest proposed name, in characters.
inline constexpr std::size_t kExportNameMaxChars = 96;

// Letters and digits of any script (the Alphabetic and Numeric properties), space, "-", "." and
// "_" stay; every other character becomes "_". Then spaces, then dots are trimmed at both ends,
// an empty result becomes "export", and the first 96 characters are kept.
std::string sanitize_export_name(std::string_view proposed);

// The text after the last "." with its ASCII letters lower-cased; none without a ".".
std::optional<std::string> export_extension(std::string_view name);

// The one filter for the name's extension: "JSON", "CSV", "PNG", "Metin" (txt) or "Dosya";
// none when the name has no extension.
std::optional<platform::FileFilter> export_filter(std::string_view name);

}  // namespace vyx
