// The two colour converters: one 16-bit 5-6-5 or 3-byte pixel in, one byte
// into each of three planes out, written straight into the host's buffers.
#pragma once

#include <cstdint>

#include "halcon_interface.h"

namespace hacq {

// Widens the three fields of `pixels` 16-bit little-endian pixels (bits 0-4,
// 5-10, 11-15) into the first, second and third plane. Returns 2.
Herror unpack565(const uint8_t* source, int64_t pixels, uint8_t* first, uint8_t* second,
                 uint8_t* third);

// Splits `pixels` 3-byte pixels into their first, second and third bytes.
// Returns 2.
Herror split888(const uint8_t* source, int64_t pixels, uint8_t* first, uint8_t* second,
                uint8_t* third);

}  // namespace hacq
