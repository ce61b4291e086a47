// The simulated camera's picture: a fixed room (floor, back wall, two boxes,
// a sphere) and one sphere that moves with the frame number, seen by a
// pinhole depth camera and a colour camera at the same place. The geometry
// is traced once per process; each frame adds the moving sphere and cheap
// hashed noise, so a frame depends only on its settings, seed and number.
#pragma once

#include <cstdint>

#include "kyvant_interface.h"

namespace kyv {

constexpr uint16_t kDepthWidth = 224;
constexpr uint16_t kDepthHeight = 172;
constexpr uint16_t kColourWidth = 320;
constexpr uint16_t kColourHeight = 240;
constexpr uint32_t kFrameModeCount = 12;

struct RenderSettings {
  uint32_t frameMode = 1;
  uint32_t integrationTime = 1500;          // microseconds
  uint32_t modulationFrequency = 20000000;  // Hz
  float frameRate = 40.0f;
  float globalOffset = 0.0f;  // millimetres added to every distance
  uint32_t seed = 0;
  // A centred window of each picture, cut to the camera's size; 0 for the
  // whole picture. Its pixels are those of the whole picture.
  uint16_t windowWidth = 0;
  uint16_t windowHeight = 0;
};

// True for the frame modes the camera can deliver.
bool frameModeKnown(uint32_t frameMode);

// Renders frame `frameNumber` into a new frame (free with deleteFrame).
// An unknown frame mode renders the channels of DistAmp.
KYVFrame* renderFrame(const RenderSettings& settings, uint32_t frameNumber);

}  // namespace kyv
