// The byte layout of the stand-in's stream files (described in its README),
// for the library that reads and writes them and for programs that write
// them from frames of their own. All numbers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kyvstream {

constexpr char kMagic[8] = {'K', 'Y', 'V', 'S', 'T', 'R', 'M', '1'};
// Version 2 ends every frame with a CRC-32 of its bytes; version 1 files
// have none and still play, without the check.
constexpr uint32_t kVersion = 2;
constexpr uint32_t kOldestVersion = 1;
constexpr uint32_t kMaxFrames = 1000000;
constexpr uint32_t kMaxChannels = 255;
constexpr uint32_t kMaxChannelBytes = 64u << 20;
constexpr uint32_t kMaxFrameMode = 11;
// The frame rates a camera runs at, frames per second: one frame in 100 s
// up to the fastest the simulated camera takes.
constexpr float kMinFrameRate = 0.01f;
constexpr float kMaxFrameRate = 1000.0f;

// magic, version, frame count, frame rate (IEEE 754 single), frame mode
constexpr size_t kHeaderBytes = 24;
// frame number, timestamp in microseconds (8 bytes), channel count
constexpr size_t kFrameHeaderBytes = 16;
// channelId, width (2 bytes), height (2 bytes), dataFormat, dataLength
constexpr size_t kChannelHeaderBytes = 16;
// version 2: CRC-32 (the common polynomial 0xEDB88320, as zlib's crc32) of
// the frame's bytes from its frame header to its last channel's data
constexpr size_t kChecksumBytes = 4;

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
