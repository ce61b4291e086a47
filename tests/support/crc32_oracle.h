// CRC-32 as zlib computes it, bit by bit from the polynomial: an oracle
// apart from the stream library's table, for the tests that check a stream
// file's frame checksums themselves.
#pragma once

#include <cstddef>
#include <cstdint>

namespace testfiles {

inline uint32_t bitwiseCrc32(const uint8_t* data, size_t bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < bytes; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace testfiles
