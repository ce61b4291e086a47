// How a colour frame is walked: all three planes in one pass, or one plane
// after another over blocks small enough to stay in the first-level cache;
// streaming stores for outputs too big for the cache. The caller decides
// both once per frame, from the host's cache figure and the frame's size,
// as a plan; the conversion itself asks no one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixels/dispatch.h"
#include "pixels/kernels.h"

namespace hacq {

enum class PassOrder : int32_t { kOnePass = 0, kThreePasses = 1 };

// The host's cache figure at or below which the host asks for one pass per
// plane: a cache that small is taken not to hold a pixel's source and all
// three of its outputs at once.
inline constexpr int64_t kLargestThreePassCacheFigure = 8;

// Outputs at least this large are written with streaming stores, so that a
// frame too big for the cache does not first read every output line in.
inline constexpr size_t kStreamingThresholdBytes = size_t{8} << 20;

// The stores for a frame of `pixels` pixels written into three planes.
constexpr Stores storesFor(size_t pixels) {
  return pixels * 3 >= kStreamingThresholdBytes ? Stores::kStreaming : Stores::kRegular;
}

struct ConversionPlan {
  PassOrder order;
  Stores stores;
};

// The plan for a frame of `pixels` pixels, given the figure the host's
// HGVGet_CPUCache(1) returned for it.
constexpr ConversionPlan planFor(size_t pixels, int64_t cacheFigure) {
  return {
      cacheFigure > kLargestThreePassCacheFigure ? PassOrder::kOnePass : PassOrder::kThreePasses,
      storesFor(pixels)};
}

// Converts `pixels` source pixels into three planes with the given kernels
// as the plan says. No allocation; writes only the planes.
void convertColour(const KernelSet& kernels, ColourFormat format, ConversionPlan plan,
                   const uint8_t* source, size_t pixels, uint8_t* first, uint8_t* second,
                   uint8_t* third);

}  // namespace hacq
