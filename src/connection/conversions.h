// Value conversions of the Generic list: decimal integers and dotted IPv4
// addresses.
#pragma once

#include <cstdint>

#include "halcon_interface.h"

namespace hacq {

// A decimal 32-bit signed integer: leading white space skipped, one optional
// sign, digits up to the first non-digit; no digit gives 0, and a number
// beyond the 32-bit range gives the nearest limit. Independent of the locale.
int32_t parseGenericInteger(const char* text);

// Four dotted decimal numbers, each optionally preceded by white space and
// at most 255, the first into bytes[0]; text after the fourth number is
// ignored. Returns how many numbers were stored before the scan stopped
// (4 when the address parsed).
int scanIpAddress(const char* text, uint8_t bytes[4]);

// A new 4-byte host-local buffer holding the address, or null when the host
// gave no buffer or the text does not parse. The caller owns the buffer and
// releases it with HXFreeLocal.
uint8_t* parseIpAddress(Hproc_handle proc_id, const char* text);

}  // namespace hacq
