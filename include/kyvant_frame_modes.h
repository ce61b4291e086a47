// The frame modes by name: a name's index is the frame-mode number the
// device library is given (KYVConfig::frameMode, KYVsetFrameMode). The
// module's frame_mode parameter takes and answers these names; the tool
// names modes with them too. Written once, here.
#pragma once

#include <array>
#include <cstddef>

inline constexpr size_t kKyvFrameModeCount = 12;

inline constexpr std::array<const char*, kKyvFrameModeCount> kKyvFrameModeNames = {
    "CurrentConfig", "DistAmp",   "DistAmpFlags", "XYZ",       "XYZAmp",         "DistAmpColor",
    "XYZAmpFlags",   "RawPhases", "Intensities",  "DistColor", "DistAmpBalance", "XYZColor",
};

// The name of a frame mode, or null for a number that is none.
constexpr const char* kyvFrameModeName(long long mode) {
  return mode >= 0 && static_cast<size_t>(mode) < kKyvFrameModeCount
             ? kKyvFrameModeNames[static_cast<size_t>(mode)]
             : nullptr;
}
