// How a colour frame is walked: all three planes in one pass, or one plane
// after another over strips small enough to stay in the first-level cache;
// streaming stores for outputs too big for the cache.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixels/dispatch.h"
#include "pixels/kernels.h"

namespace hacq {

enum class PassOrder : int32_t { kOnePass = 0, kThreePasses = 1 };

// Outputs at least this large are written with streaming stores, so that a
// frame too big for the cache does not first read every output line in.
inline constexpr size_t kStreamingThresholdBytes = size_t{8} << 20;

// The order the host's cache figure asks for now: the host may change its
// figure at any time, so every conversion asks again.
PassOrder hostPassOrder();

// The stores for a frame of `pixels` pixels written into three planes.
constexpr Stores storesFor(size_t pixels) {
  return pixels * 3 >= kStreamingThresholdBytes ? Stores::kStreaming : Stores::kRegular;
}

// Converts `pixels` source pixels into three planes with the given kernels,
// pass order and kind of stores. No allocation; writes only the planes.
void convertColour(const KernelSet& kernels, ColourFormat format, PassOrder order, Stores stores,
                   const uint8_t* source, size_t pixels, uint8_t* first, uint8_t* second,
                   uint8_t* third);

}  // namespace hacq
