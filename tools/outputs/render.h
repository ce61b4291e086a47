// Pictures for a person: colour-mapped depth with a labelled colour bar,
// scaled grey, flag colours and an oblique view of a point cloud. All RGB
// 8-bit, row-major.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3
};

// A value per pixel and whether it counts (invalid pixels, and values that
// are not finite, are drawn black and left out of the scale).
struct Field {
  int width = 0;
  int height = 0;
  std::vector<double> values;
  std::vector<uint8_t> valid;
};

// Colour map from the field's own minimum to maximum, with a colour bar
// on the right labelled with the minimum, middle and maximum and the unit
// (for example "mm").
Picture colourView(const Field& field, const std::string& unit);
// Grey from the field's own minimum (black) to maximum (white).
Picture greyView(const Field& field);
// One colour per flag bit: black invalid, red saturated, blue low
// amplitude, yellow wrapped, grey none.
Picture flagView(const std::vector<uint32_t>& flags, int width, int height);

struct Point {
  float x, y, z;
};
// The points seen from above and to the left of the camera, coloured by
// their distance, with the same colour bar in millimetres.
Picture cloudPreview(const std::vector<Point>& points);

}  // namespace tool
