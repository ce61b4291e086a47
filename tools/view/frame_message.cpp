/*
 * Builds the binary frame message in two parts: encodeFrame() makes the large part once for all
 * browsers, and writePrefix() fills the 16 bytes that differ for each. Channels that carried()
 * rejects are left out of both the size and the count, so the header matches what follows. Numbers
 * in the headers are written byte by byte, which makes them little-endian on any host.
 */
#include "frame_message.h"

#include <cstring>
#include <string>

namespace view {

namespace {

void put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
void putDouble(uint8_t* at, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Rounds up to a multiple of 8: 12 becomes 16, and 16 stays 16.
size_t padded(size_t bytes) {
  return (bytes + 7) & ~static_cast<size_t>(7);
}

// The signs are checked before the conversion to size_t, where a negative side would become a huge
// count.
size_t pixelsOf(const HostImage& image) {
  return image.width > 0 && image.height > 0
             ? static_cast<size_t>(image.width) * static_cast<size_t>(image.height)
             : 0;
}

// A channel the message can carry: a known sample type, planes of one size.
bool carried(const tool::Channel& channel) {
  if (channel.planes.empty() || sampleType(channel) == 0) return false;
  for (const HostImage* plane : channel.planes) {
    // The record has one width and height for all planes, in 16 bits each, so planes that differ
    // or exceed 65535 cannot be described.
    if (plane->width != channel.planes[0]->width || plane->height != channel.planes[0]->height ||
        plane->width > 0xFFFF || plane->height > 0xFFFF || plane->pixel == nullptr) {
      return false;
    }
  }
  return true;
}

}  // namespace

uint8_t kindCode(const std::string& kind) {
  static const struct {
    const char* name;
    uint8_t code;
  } kKinds[] = {
      {"distance", kKindDistance},
      {"amplitude", kKindAmplitude},
      {"flags", kKindFlags},
      {"x", kKindX},
      {"y", kKindY},
      {"z", kKindZ},
      {"colour", kKindColour},
      {"phase0", kKindPhase0},
      {"phase1", kKindPhase0 + 1},
      {"phase2", kKindPhase0 + 2},
      {"phase3", kKindPhase0 + 3},
      {"intensity", kKindIntensity},
      {"ambient", kKindAmbient},
      {"balance", kKindBalance},
  };
  for (const auto& k : kKinds) {
    if (kind == k.name) return k.code;
  }
  return kKindOther;
}

uint8_t sampleType(const tool::Channel& channel) {
  if (channel.planes.empty()) return 0;
  switch (channel.planes[0]->kind) {
    case H_IMAGE_BYTE:
      return kSampleU8;
    case H_IMAGE_UINT2:
      return kSampleU16;
    case H_IMAGE_INT2:
      return kSampleS16;
    case H_IMAGE_INT4:
      // The host has one 32-bit integer type; flags are bit patterns, so the page is told to read
      // them as unsigned.
      return channel.kind == "flags" ? kSampleU32 : kSampleS32;
    case H_IMAGE_REAL:
      return kSampleF32;
    default:
      return 0;
  }
}

size_t sampleBytes(uint8_t type) {
  switch (type) {
    case kSampleU8:
      return 1;
    case kSampleU16:
    case kSampleS16:
      return 2;
    default:
      return 4;
  }
}

// Counts in the first single-plane 16-bit "z" channel. A result of 0 means such a channel without
// a positive pixel, while kNoPoints means there was no such channel.
uint32_t validPoints(const std::vector<tool::Channel>& channels) {
  for (const tool::Channel& c : channels) {
    if (c.kind != "z" || c.planes.size() != 1 || c.planes[0]->kind != H_IMAGE_INT2) continue;
    const auto* z = static_cast<const int16_t*>(c.planes[0]->pixel);
    uint32_t count = 0;
    const size_t n = pixelsOf(*c.planes[0]);
    for (size_t i = 0; i < n; ++i) count += z[i] > 0;
    return count;
  }
  return kNoPoints;
}

std::vector<uint8_t> encodeFrame(const FrameInfo& info,
                                 const std::vector<tool::Channel>& channels) {
  // Must add up exactly what the second loop writes. One 320 x 240 plane of 16-bit samples takes
  // 24 + 16 + 153600 = 153640 bytes.
  size_t total = kFrameHeaderBytes - kPrefixBytes;
  uint16_t count = 0;
  for (const tool::Channel& c : channels) {
    if (!carried(c)) continue;
    total += kChannelHeaderBytes +
             padded(c.planes.size() * pixelsOf(*c.planes[0]) * sampleBytes(sampleType(c)));
    ++count;
  }
  // Starting from zeros fills the reserved fields and the padding, which nothing below writes.
  std::vector<uint8_t> out(total, 0);
  // The documented offsets count the per-browser prefix, which is not here.
  auto field = [&out](size_t offset) { return out.data() + (offset - kPrefixBytes); };
  putDouble(field(16), info.grabTimeMs);
  put32(field(24), info.number);
  put16(field(28), info.mode < 0 ? 0xFFFF : static_cast<uint16_t>(info.mode));
  put16(field(30), count);
  put32(field(32), validPoints(channels));
  size_t at = kFrameHeaderBytes - kPrefixBytes;
  for (const tool::Channel& c : channels) {
    if (!carried(c)) continue;
    const uint8_t type = sampleType(c);
    const size_t planeBytes = pixelsOf(*c.planes[0]) * sampleBytes(type);
    const size_t bytes = c.planes.size() * planeBytes;
    uint8_t* record = out.data() + at;
    record[0] = kindCode(c.kind);
    record[1] = type;
    put16(record + 2, static_cast<uint16_t>(c.planes.size()));
    put16(record + 4, static_cast<uint16_t>(c.planes[0]->width));
    put16(record + 6, static_cast<uint16_t>(c.planes[0]->height));
    // The record states the length without padding, while the step to the next record includes it.
    // Records start at offset 40 of the full message and their data 16 later, so the data stays on
    // multiples of 8.
    put32(record + 8, static_cast<uint32_t>(bytes));
    uint8_t* data = record + kChannelHeaderBytes;
    for (const HostImage* plane : c.planes) {
      std::memcpy(data, plane->pixel, planeBytes);
      data += planeBytes;
    }
    at += kChannelHeaderBytes + padded(bytes);
  }
  return out;
}

void writePrefix(uint8_t* out, uint32_t skipped, double sendTimeMs) {
  std::memcpy(out, "KVF1", 4);
  put32(out + 4, skipped);
  putDouble(out + 8, sendTimeMs);
}

}  // namespace view
