// The rules that take secrets, e-mail addresses and long tokens out of exported log text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/pcre2_regex.h"

namespace vyx {

struct RedactionRule {
  Regex pattern;
  std::string replacement;  // "$1", "$2": the text of that capture group
};

// Key-value secrets, then e-mail addresses, then long tokens; compiled on first use, shared by
// every thread after that.
const std::vector<RedactionRule>& redaction_rules();

// Every match of the rule replaced, left to right. Invalid UTF-8 in the text neither stops the
// rule nor is changed by it.
std::string apply_rule(const RedactionRule& rule, std::string_view text);
// The three rules in order, each on the previous one's result.
std::string redact(std::string_view text);

}  // namespace vyx
