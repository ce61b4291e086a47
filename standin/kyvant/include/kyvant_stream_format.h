// The byte layout of the stand-in's stream files (described in its README),
// for the library that reads and writes them and for programs that write
// them from frames of their own. All numbers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kyvstream {

constexpr char kMagic[8] = {'K', 'Y', 'V', 'S', 'T', 'R', 'M', '1'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kMaxFrames = 1000000;
constexpr uint32_t kMaxChannelBytes = 64u << 20;

// magic, version, frame count, frame rate (IEEE 754 single), frame mode
constexpr size_t kHeaderBytes = 24;
// frame number, timestamp in microseconds (8 bytes), channel count
constexpr size_t kFrameHeaderBytes = 16;
// channelId, width (2 bytes), height (2 bytes), dataFormat, dataLength
constexpr size_t kChannelHeaderBytes = 16;

inline void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint16_t get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

inline uint64_t get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace kyvstream
