#include "render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>

namespace tool {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A perceptually ordered rainbow (blue near the minimum, red at the
// maximum), piecewise linear through these stops.
constexpr uint8_t kStops[][3] = {
    {48, 18, 59},   {70, 107, 227}, {40, 187, 236}, {50, 241, 151},
    {164, 252, 60}, {237, 208, 58}, {251, 128, 34}, {122, 4, 3},
};
constexpr int kStopCount = sizeof kStops / sizeof kStops[0];

// The map sampled finely enough that neighbouring entries differ by at
// most one step in each component, computed once per run.
constexpr int kMapEntries = 1024;

struct ColourMap {
  uint8_t rgb[kMapEntries][3];
  ColourMap() {
    for (int e = 0; e < kMapEntries; ++e) {
      const double at = static_cast<double>(e) / (kMapEntries - 1) * (kStopCount - 1);
      const int i = std::min(kStopCount - 2, static_cast<int>(at));
      const double f = at - i;
      for (int c = 0; c < 3; ++c) {
        rgb[e][c] =
            static_cast<uint8_t>(std::lround(kStops[i][c] * (1 - f) + kStops[i + 1][c] * f));
      }
    }
  }
};

const ColourMap& colourMap() {
  static const ColourMap map;
  return map;
}

// Values from `low` to `low + span` onto the entries of the map.
struct MapScale {
  const ColourMap& map;
  double low, perEntry;
  MapScale(double from, double span)
      : map(colourMap()), low(from), perEntry((kMapEntries - 1) / span) {}
  void put(double value, uint8_t* out) const {
    const int e = static_cast<int>((value - low) * perEntry + 0.5);
    const uint8_t* c = map.rgb[std::min(kMapEntries - 1, std::max(0, e))];
    out[0] = c[0];
    out[1] = c[1];
    out[2] = c[2];
  }
};

void colourAt(double t, uint8_t* out) {
  t = std::min(1.0, std::max(0.0, t));
  const uint8_t* c = colourMap().rgb[static_cast<int>(t * (kMapEntries - 1) + 0.5)];
  out[0] = c[0];
  out[1] = c[1];
  out[2] = c[2];
}

// 3 x 5 glyphs for the labels of the colour bar.
struct Glyph {
  char c;
  uint8_t rows[5];  // three bits a row, the highest on the left
};
constexpr Glyph kGlyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'-', {0, 0, 7, 0, 0}}, {'.', {0, 0, 0, 0, 2}},
    {'m', {0, 0, 7, 7, 5}}, {' ', {0, 0, 0, 0, 0}},
};
constexpr int kScale = 2;  // each glyph pixel as 2 x 2

void drawText(Picture& p, int x, int y, const std::string& text) {
  for (char c : text) {
    for (const Glyph& g : kGlyphs) {
      if (g.c != c) continue;
      for (int r = 0; r < 5; ++r) {
        for (int b = 0; b < 3; ++b) {
          if ((g.rows[r] >> (2 - b) & 1) == 0) continue;
          for (int dy = 0; dy < kScale; ++dy) {
            for (int dx = 0; dx < kScale; ++dx) {
              const int px = x + b * kScale + dx;
              const int py = y + r * kScale + dy;
              if (px < 0 || py < 0 || px >= p.width || py >= p.height) continue;
              uint8_t* o = &p.rgb[(static_cast<size_t>(py) * p.width + px) * 3];
              o[0] = o[1] = o[2] = 255;
            }
          }
        }
      }
    }
    x += 4 * kScale;
  }
}

std::string label(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

constexpr int kBarWidth = 16;
constexpr int kLabelWidth = 9 * 4 * kScale;  // nine characters
constexpr int kMargin = 6;

// The bar's colours, top row first, for a picture of `height` rows: the
// same for every frame of a run, so made once per height.
const std::vector<uint8_t>& barRows(int height) {
  static std::mutex lock;
  static std::map<int, std::vector<uint8_t>> made;
  std::lock_guard<std::mutex> guard(lock);
  std::vector<uint8_t>& rows = made[height];
  if (!rows.empty()) return rows;
  const int top = kMargin + 5 * kScale, bottom = height - kMargin - 5 * kScale;
  for (int y = top; y < bottom; ++y) {
    uint8_t colour[3];
    colourAt(1.0 - static_cast<double>(y - top) / std::max(1, bottom - top - 1), colour);
    for (int x = 0; x < kBarWidth; ++x) rows.insert(rows.end(), colour, colour + 3);
  }
  return rows;
}

// Draws the bar into the area right of x0, from `low` (bottom) to `high`.
void drawBar(Picture& p, int x0, double low, double high, const std::string& unit) {
  const int top = kMargin + 5 * kScale, bottom = p.height - kMargin - 5 * kScale;
  const std::vector<uint8_t>& rows = barRows(p.height);
  const size_t rowBytes = static_cast<size_t>(kBarWidth) * 3;
  for (int y = top; y < bottom; ++y) {
    std::copy_n(&rows[static_cast<size_t>(y - top) * rowBytes], rowBytes,
                &p.rgb[(static_cast<size_t>(y) * p.width + x0 + kMargin) * 3]);
  }
  const int tx = x0 + 2 * kMargin + kBarWidth;
  drawText(p, tx, top, label(high) + " " + unit);
  drawText(p, tx, (top + bottom) / 2 - 5, label((low + high) / 2) + " " + unit);
  drawText(p, tx, bottom - 5 * kScale, label(low) + " " + unit);
}

// A pixel counts when it is valid and its value a number: NaN or an
// infinity from a float channel is no measurement, and would spoil the
// scale of every other pixel.
bool counts(const Field& f, size_t i) {
  return f.valid[i] != 0 && std::isfinite(f.values[i]);
}

bool limits(const Field& f, double* low, double* high) {
  *low = std::numeric_limits<double>::infinity();
  *high = -*low;
  for (size_t i = 0; i < f.values.size(); ++i) {
    if (!counts(f, i)) continue;
    *low = std::min(*low, f.values[i]);
    *high = std::max(*high, f.values[i]);
  }
  return *low <= *high;
}

Picture blank(int width, int height) {
  Picture p;
  p.width = width;
  p.height = height;
  p.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
  return p;
}

}  // namespace

Picture colourView(const Field& f, const std::string& unit) {
  const int barArea = 3 * kMargin + kBarWidth + kLabelWidth;
  Picture p = blank(f.width + barArea, std::max(f.height, 120));
  double low = 0, high = 0;
  const bool any = limits(f, &low, &high);
  const MapScale scale(low, high > low ? high - low : 1.0);
  for (int y = 0; y < f.height && any; ++y) {
    const size_t row = static_cast<size_t>(y) * f.width;
    uint8_t* out = &p.rgb[static_cast<size_t>(y) * p.width * 3];
    for (int x = 0; x < f.width; ++x) {
      if (counts(f, row + x)) scale.put(f.values[row + x], out + 3 * x);
    }
  }
  drawBar(p, f.width, any ? low : 0, any ? high : 0, unit);
  return p;
}

Picture greyView(const Field& f) {
  Picture p = blank(f.width, f.height);
  double low = 0, high = 0;
  const bool any = limits(f, &low, &high);
  const double span = high > low ? high - low : 1.0;
  for (size_t i = 0; i < f.values.size(); ++i) {
    if (!any || !counts(f, i)) continue;
    // Rounded half up, as every value here is at or above the minimum.
    const uint8_t g = static_cast<uint8_t>(255.0 * (f.values[i] - low) / span + 0.5);
    p.rgb[3 * i] = p.rgb[3 * i + 1] = p.rgb[3 * i + 2] = g;
  }
  return p;
}

const FlagColour& flagColour(uint32_t flags) {
  for (const FlagColour& f : kFlagColours) {
    if (f.bit == 0 || (flags & f.bit) != 0) return f;
  }
  return kFlagColours[std::size(kFlagColours) - 1];
}

Picture flagView(const std::vector<uint32_t>& flags, int width, int height) {
  Picture p = blank(width, height);
  for (size_t i = 0; i < flags.size(); ++i) {
    const FlagColour& c = flagColour(flags[i]);
    std::copy(c.rgb, c.rgb + 3, &p.rgb[3 * i]);
  }
  return p;
}

Picture cloudPreview(const std::vector<Point>& points) {
  constexpr int kSize = 480;
  const int barArea = 3 * kMargin + kBarWidth + kLabelWidth;
  Picture p = blank(kSize + barArea, kSize);
  if (points.empty()) return p;
  // Seen from 35 degrees to the left and 25 degrees above the camera.
  const double yaw = 35.0 * kPi / 180.0, pitch = 25.0 * kPi / 180.0;
  const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
  std::vector<double> u(points.size()), v(points.size()), depth(points.size());
  double zLow = 1e300, zHigh = -1e300;
  double uLow = 1e300, uHigh = -1e300, vLow = 1e300, vHigh = -1e300;
  for (size_t i = 0; i < points.size(); ++i) {
    const double x = points[i].x, y = points[i].y, z = points[i].z;
    const double x1 = cy * x + sy * z, z1 = -sy * x + cy * z;
    const double y1 = cp * y - sp * z1, z2 = sp * y + cp * z1;
    u[i] = x1;
    v[i] = y1;
    depth[i] = z2;
    uLow = std::min(uLow, x1), uHigh = std::max(uHigh, x1);
    vLow = std::min(vLow, y1), vHigh = std::max(vHigh, y1);
    zLow = std::min(zLow, static_cast<double>(z)), zHigh = std::max(zHigh, static_cast<double>(z));
  }
  const double scale = (kSize - 2 * kMargin) / std::max({uHigh - uLow, vHigh - vLow, 1.0});
  std::vector<double> nearest(static_cast<size_t>(kSize) * kSize, 1e300);
  const MapScale colours(zLow, zHigh > zLow ? zHigh - zLow : 1.0);
  for (size_t i = 0; i < points.size(); ++i) {
    const int px = kMargin + static_cast<int>((u[i] - uLow) * scale);
    const int py = kMargin + static_cast<int>((v[i] - vLow) * scale);
    for (int dy = 0; dy < 2; ++dy) {
      for (int dx = 0; dx < 2; ++dx) {
        const int x = px + dx, y = py + dy;
        if (x < 0 || y < 0 || x >= kSize || y >= kSize) continue;
        const size_t at = static_cast<size_t>(y) * kSize + x;
        if (depth[i] >= nearest[at]) continue;
        nearest[at] = depth[i];
        colours.put(points[i].z, &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3]);
      }
    }
  }
  drawBar(p, kSize, zLow, zHigh, "mm");
  return p;
}

}  // namespace tool
