// PNG files: grey 8 or 16 bit, RGB 8 bit, compressed; through libpng on
// Linux and the system's imaging component on Windows, the same pixels on
// both. A build with neither writes none and says so.
#pragma once

#include <cstdint>

#include "output_file.h"

namespace tool {

// What a picture holds, for the compression settings that suit it.
enum class PngContent {
  kMeasured,  // a camera's values or colour picture: noise in every pixel
  kRendered,  // a view drawn by the tool: flat areas and smooth ramps
};

// True when this build can write PNG at all.
bool pngAvailable();
// Into a created output: channels 1 (grey) or 3 (RGB); bitDepth 8 or 16,
// 16-bit samples in host order. False when it cannot be written
// completely (the output's failure() says why).
bool writePng(OutputFile& file, int width, int height, int channels, int bitDepth,
              const void* pixels, PngContent content = PngContent::kMeasured);

}  // namespace tool
