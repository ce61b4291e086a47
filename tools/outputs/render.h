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
// The colours of the device library's flag bits, the first bit a pixel has
// in this order deciding: saturated red, low amplitude blue, wrapped
// yellow, invalid black; a pixel with none of them grey. One table for
// grab's flags view and the viewer's (which is sent it).
struct FlagColour {
  uint32_t bit;  // 0: the colour of a pixel without any of the bits
  const char* name;
  uint8_t rgb[3];
};
constexpr FlagColour kFlagColours[] = {
    {2, "saturated", {230, 30, 30}}, {4, "low amplitude", {40, 80, 230}},
    {8, "wrapped", {230, 210, 40}},  {1, "invalid", {0, 0, 0}},
    {0, "none", {128, 128, 128}},
};
// The entry that colours a pixel with these flags.
const FlagColour& flagColour(uint32_t flags);
Picture flagView(const std::vector<uint32_t>& flags, int width, int height);

struct Point {
  float x, y, z;
};
// The points seen from above and to the left of the camera, coloured by
// their distance, with the same colour bar in millimetres.
Picture cloudPreview(const std::vector<Point>& points);

}  // namespace tool
