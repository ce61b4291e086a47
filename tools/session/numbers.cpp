/*
 * Walks one index over the text to check how a number is spelled, and accepts it only when the
 * walk reaches the end of the text. parseInteger hands strtoll nothing that decimalInteger has not
 * passed, so both agree on what an integer is. sameName folds ASCII letters on both sides and
 * needs equal lengths.
 */
#include "numbers.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace tool {

namespace {

// The cast matters: isdigit is undefined for a negative char.
bool digit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

bool decimalInteger(const std::string& text) {
  size_t at = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
  if (at >= text.size()) return false;
  // "0" and "-0" pass, "007" and "-01" do not.
  if (text[at] == '0' && at + 1 < text.size()) return false;
  for (; at < text.size(); ++at) {
    if (!digit(text[at])) return false;
  }
  return true;
}

bool decimalReal(const std::string& text) {
  size_t at = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
  size_t digits = 0;
  while (at < text.size() && digit(text[at])) ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && digit(text[at])) ++at, ++digits;
  }
  // "5." and ".5" pass, "." and "+" do not.
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    size_t exponent = 0;
    while (at < text.size() && digit(text[at])) ++at, ++exponent;
    if (exponent == 0) return false;
  }
  return at == text.size();
}

bool parseInteger(const std::string& text, long long low, long long high, long long* out) {
  if (!decimalInteger(text)) return false;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // errno catches overflow of long long; *out is written only on success.
  if (errno != 0 || *end != '\0' || value < low || value > high) return false;
  *out = value;
  return true;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace tool
