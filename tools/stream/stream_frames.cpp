#include "stream_frames.h"

#include <cstdint>
#include <vector>

#include "kyvant_interface.h"

namespace tool {

namespace {

// The channel numbers of the stream format, by kind.
uint32_t channelId(const Channel& channel, int32_t hostType) {
  static const char* const kKinds[] = {"",       "distance", "amplitude", "flags",  "x",
                                       "y",      "z",        "colour",    "phase0", "phase1",
                                       "phase2", "phase3",   "intensity", "ambient"};
  if (channel.kind == "distance" && hostType == H_IMAGE_REAL) return 14;
  if (channel.kind == "balance") return 15;
  for (uint32_t i = 1; i < sizeof kKinds / sizeof kKinds[0]; ++i) {
    if (channel.kind == kKinds[i]) return i;
  }
  return 0;
}

// The device format a host image came from; colour channels are stored as
// 8-8-8 whatever they arrived as, since the planes are all the host has.
uint32_t formatOf(const Channel& channel) {
  if (channel.planes.size() == 3) return KYV_FORMAT_RGB888;
  switch (channel.planes[0]->kind) {
    case H_IMAGE_BYTE:
      return KYV_FORMAT_U8;
    case H_IMAGE_UINT2:
      return KYV_FORMAT_U16;
    case H_IMAGE_INT2:
      return KYV_FORMAT_S16;
    case H_IMAGE_INT4:
      return channel.kind == "flags" ? KYV_FORMAT_U32 : KYV_FORMAT_S32;
    case H_IMAGE_REAL:
      return KYV_FORMAT_F32;
    default:
      return 0;
  }
}

size_t bytesOf(int32_t kind) {
  return kind == H_IMAGE_BYTE ? 1 : (kind == H_IMAGE_UINT2 || kind == H_IMAGE_INT2) ? 2 : 4;
}

// Microseconds from the first frame at the recorded rate, checked before
// the conversion: a rate too small for the 64-bit field gives its largest.
uint64_t timestampOf(uint32_t number, float rate) {
  const double microseconds = static_cast<double>(number) * 1e6 / static_cast<double>(rate);
  constexpr double kLargest = 18446744073709549568.0;  // the largest double below 2^64
  if (!(microseconds >= 0)) return 0;
  return microseconds < kLargest ? static_cast<uint64_t>(microseconds) : UINT64_MAX;
}

}  // namespace

bool writeStreamFrame(kyvstream::Writer& w, uint32_t number, float rate,
                      const std::vector<Channel>& channels) {
  std::vector<std::vector<uint8_t>> interleaved;
  std::vector<kyvstream::ChannelView> views;
  for (const Channel& c : channels) {
    const HostImage& first = *c.planes[0];
    const size_t pixels = static_cast<size_t>(first.width) * static_cast<size_t>(first.height);
    kyvstream::ChannelView view;
    view.channelId = channelId(c, first.kind);
    view.width = static_cast<uint16_t>(first.width);
    view.height = static_cast<uint16_t>(first.height);
    view.dataFormat = formatOf(c);
    if (c.planes.size() == 3) {
      std::vector<uint8_t> bytes(pixels * 3);
      for (size_t i = 0; i < pixels; ++i) {
        for (size_t p = 0; p < 3; ++p)
          bytes[3 * i + p] = static_cast<uint8_t*>(c.planes[p]->pixel)[i];
      }
      interleaved.push_back(std::move(bytes));
      view.data = interleaved.back().data();
      view.bytes = static_cast<uint32_t>(interleaved.back().size());
    } else {
      view.data = static_cast<const uint8_t*>(first.pixel);
      view.bytes = static_cast<uint32_t>(pixels * bytesOf(first.kind));
    }
    views.push_back(view);
  }
  return w.write(number, timestampOf(number, rate), views.data(), views.size());
}

}  // namespace tool
