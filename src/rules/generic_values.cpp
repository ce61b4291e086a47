// The Generic list's reading of a value, written by hand so that overflow
// is defined and nothing depends on the C locale or the C library's scanf.
#include "generic_values.h"

namespace hacq {

namespace {

// White space as the C locale defines it.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

constexpr int64_t kMaxInt32 = 2147483647;
constexpr int64_t kMinInt32Magnitude = 2147483648;
constexpr int64_t kMaxByte = 255;

// One number of a dotted address: optional white space, then at least one
// digit, the value at most 255. Null when there is no such number.
const char* scanAddressByte(const char* p, uint8_t* out) {
  while (isSpace(*p)) ++p;
  if (!isDigit(*p)) return nullptr;
  int64_t value = 0;
  for (; isDigit(*p); ++p) {
    // Clamped above the byte range so that a long run of digits cannot
    // overflow; any clamped value is rejected below.
    value = value * 10 + (*p - '0');
    if (value > kMaxByte) value = kMaxByte + 1;
  }
  if (value > kMaxByte) return nullptr;
  *out = static_cast<uint8_t>(value);
  return p;
}

}  // namespace

GenericInteger readGenericInteger(const char* text) {
  const char* p = text;
  while (isSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  const int64_t limit = negative ? kMinInt32Magnitude : kMaxInt32;
  int64_t magnitude = 0;
  bool digit = false;
  for (; isDigit(*p); ++p) {
    // Saturates at the limit; every further digit is still consumed.
    digit = true;
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > limit) magnitude = limit;
  }
  return {static_cast<int32_t>(negative ? -magnitude : magnitude), digit,
          static_cast<size_t>(p - text)};
}

int32_t parseGenericInteger(const char* text) {
  return readGenericInteger(text).value;
}

int scanIpAddress(const char* text, uint8_t bytes[4], size_t* end) {
  const char* p = text;
  for (int stored = 0; stored < kAddressBytes; ++stored) {
    // The separator is a single dot, with no white space before it.
    if (stored > 0) {
      if (*p != '.') return stored;
      ++p;
    }
    p = scanAddressByte(p, &bytes[stored]);
    if (p == nullptr) return stored;
  }
  if (end != nullptr) *end = static_cast<size_t>(p - text);
  return kAddressBytes;
}

}  // namespace hacq
