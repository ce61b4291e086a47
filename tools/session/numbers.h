// Numbers and names on the command line. Numbers: decimal only and read whole, the same way by
// every check and every use, so "010" is not eight somewhere and ten
// elsewhere and "0x3" is not 3 to a check and 0 to a conversion.
#pragma once

#include <string>
#include <string_view>

namespace tool {

// An optional sign and decimal digits, without a leading zero ("0" alone
// is fine): what no reader can take for octal or hexadecimal.
bool decimalInteger(const std::string& text);
// An optional sign, digits with at most one point, an optional decimal
// exponent; no hexadecimal, "inf" or "nan".
bool decimalReal(const std::string& text);
// A decimal integer within low .. high; false otherwise.
bool parseInteger(const std::string& text, long long low, long long high, long long* out);

// Names (parameters, frame modes, queries, Generic values, header names)
// are compared without case, ASCII letters only: the names are plain ASCII,
// and a locale must not change which name matches. The tool's one
// case-blind comparison.
constexpr char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool sameName(std::string_view a, std::string_view b);

}  // namespace tool
