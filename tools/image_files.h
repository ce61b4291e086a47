// Writing grabbed images for a person to look at: PNG (grey 8 or 16 bit,
// RGB 8 bit) and PLY point clouds. Self-contained, no image library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// channels 1 (grey) or 3 (RGB); bitDepth 8 or 16 (16-bit samples given in
// host order, written big-endian as PNG wants).
bool writePng(const std::string& path, int width, int height, int channels, int bitDepth,
              const void* pixels);

struct Point {
  float x, y, z;
};
bool writePly(const std::string& path, const std::vector<Point>& points);

}  // namespace tools
