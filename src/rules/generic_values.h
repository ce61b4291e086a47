// How the Generic list reads a value: a decimal integer, a dotted IPv4
// address. The standard library only, so that the tool reads a typed value
// by the same code as the module and warns where the two differ.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hacq {

inline constexpr int kAddressBytes = 4;

// What an integer value reads as, where the reading stopped (an offset
// into the text) and whether it met a digit.
struct GenericInteger {
  int32_t value;
  bool hadDigit;
  size_t end;
};

// A decimal 32-bit signed integer: leading white space skipped, one optional
// sign, digits up to the first non-digit; no digit gives 0, and a number
// beyond the 32-bit range gives the nearest limit. Independent of the locale.
GenericInteger readGenericInteger(const char* text);
int32_t parseGenericInteger(const char* text);

// Four dotted decimal numbers, each optionally preceded by white space and
// at most 255, the first into bytes[0]; text after the fourth number is
// ignored (*end, when given, is where it starts). Returns how many numbers
// were stored before the scan stopped (4 when the address parsed).
int scanIpAddress(const char* text, uint8_t bytes[4], size_t* end = nullptr);

}  // namespace hacq
