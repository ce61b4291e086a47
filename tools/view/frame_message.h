// The binary WebSocket message that carries one frame to a browser: each
// channel's samples as the module delivered them, in their own type, so the
// page reads them with typed arrays and nothing goes through JSON.
//
// All numbers little-endian; every channel's data starts at a multiple of 8.
//
//   offset size  field
//   0      4     magic "KVF1"
//   4      4     frames this browser missed since it connected (u32)
//   8      8     send time, milliseconds since 1970 (f64, server clock)
//   ---- the part below is the same for every browser ----
//   16     8     grab time, milliseconds since 1970 (f64, server clock): when
//                the module's grab returned the frame
//   24     4     frame number, counted from 0 by the viewer (u32)
//   28     2     frame mode 0-11, 0xFFFF when no mode fits the images (u16)
//   30     2     channel count (u16)
//   32     4     valid points: pixels with Z above 0, 0xFFFFFFFF without XYZ
//   36     4     reserved, 0
//   40     ...   the channels, each a 16-byte record and its data:
//     +0   1     kind (FrameKind)
//     +1   1     sample type (SampleType)
//     +2   2     planes: 1, or 3 for colour (R, G and B planes one after
//                another, as the module's three images)
//     +4   2     width
//     +6   2     height
//     +8   4     data bytes: planes x width x height x sample size
//     +12  4     reserved, 0
//     +16  ...   the data, then zero bytes up to a multiple of 8
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frames/channels.h"

namespace view {

enum FrameKind : uint8_t {
  kKindOther = 0,
  kKindDistance = 1,
  kKindAmplitude = 2,
  kKindFlags = 3,
  kKindX = 4,
  kKindY = 5,
  kKindZ = 6,
  kKindColour = 7,
  kKindPhase0 = 8,  // 8-11: the four raw phases
  kKindIntensity = 12,
  kKindAmbient = 13,
  kKindBalance = 14,
};

enum SampleType : uint8_t {
  kSampleU8 = 1,
  kSampleU16 = 2,
  kSampleS16 = 3,
  kSampleS32 = 4,
  kSampleU32 = 5,
  kSampleF32 = 6,
};

constexpr size_t kPrefixBytes = 16;  // the per-browser part
constexpr size_t kFrameHeaderBytes = 40;
constexpr size_t kChannelHeaderBytes = 16;
constexpr uint32_t kNoPoints = 0xFFFFFFFFu;

struct FrameInfo {
  uint32_t number = 0;
  int mode = -1;
  double grabTimeMs = 0;
};

// The message from offset 16 on (without the per-browser prefix).
std::vector<uint8_t> encodeFrame(const FrameInfo& info, const std::vector<tool::Channel>& channels);
// The 16 bytes that come before it for one browser.
void writePrefix(uint8_t* out, uint32_t skipped, double sendTimeMs);
// Pixels of the frame's Z channel above 0 (kNoPoints without one).
uint32_t validPoints(const std::vector<tool::Channel>& channels);

uint8_t kindCode(const std::string& kind);
// The sample type of a channel's images; 0 for a host type the module never
// gives.
uint8_t sampleType(const tool::Channel& channel);
size_t sampleBytes(uint8_t type);

}  // namespace view
