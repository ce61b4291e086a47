/*
 * Renders the frames of a simulated depth and colour camera by ray tracing a small room. The still
 * part of the room is traced once per camera and cached, and for each frame renderDepth and
 * renderColour copy the cached hit of a pixel, test it against the moving sphere and turn the
 * result into samples with noise. renderFrame ties this together: it looks up the channels of the
 * frame mode, allocates them and hands their buffers to the two passes. The picture depends only
 * on the settings and the frame number, so the same pair gives the same frame again.
 */
#include "scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "frame_buffer.h"
#include "kyvant_control.h"

namespace kyv {

namespace {

constexpr double kLightSpeed = 299792458.0;  // m/s
constexpr double kPi = 3.14159265358979323846;
constexpr double kAmplitudeGain = 4.2;  // amplitude at 1 m, reflectance 1, per microsecond
constexpr double kSaturation = 4095.0;  // 12-bit amplitude
constexpr double kLowAmplitude = 10.0;  // below this the phase is noise
constexpr double kDepthFocal = 200.0;   // pixels
constexpr double kColourFocal = kDepthFocal * kColourWidth / kDepthWidth;

struct Vec {
  double x, y, z;
};

Vec operator-(Vec a, Vec b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec operator*(Vec a, double s) {
  return {a.x * s, a.y * s, a.z * s};
}
double dot(Vec a, Vec b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

struct Rgb {
  uint8_t r, g, b;
};

// What a ray from the camera meets first.
struct Hit {
  double range = 0.0;        // metres along the ray
  double reflectance = 0.0;  // albedo times the cosine of the incidence
  double albedo = 0.0;
  Rgb colour{0, 0, 0};
};

struct Sphere {
  Vec centre;
  double radius;
  double albedo;
  Rgb colour;
};

struct Box {
  Vec low, high;
  double albedo;
  Rgb colour;
};

// Camera coordinates, metres: x right, y down, z forward; the camera hangs
// 1.2 m above the floor and looks at a wall 5 m away.
constexpr double kFloorY = 1.2;
constexpr double kWallZ = 5.0;
constexpr std::array<Box, 2> kBoxes{{
    {{-1.2, 0.6, 2.5}, {-0.6, kFloorY, 3.1}, 0.8, {230, 140, 40}},
    {{0.5, 0.9, 3.3}, {1.3, kFloorY, 3.9}, 0.6, {60, 170, 80}},
}};
constexpr Sphere kStillSphere{{0.2, 0.8, 2.2}, 0.4, 0.9, {150, 80, 190}};
constexpr double kMovingRadius = 0.25;
constexpr double kMovingAlbedo = 0.95;
constexpr Rgb kMovingColour{220, 40, 40};
constexpr uint32_t kMovingPeriod = 120;  // frames for one sweep there and back

// The moving sphere sweeps from left to right and back.
Sphere movingSphere(uint32_t frameNumber) {
  // Frame 30 has phase 0.25 and sweep 0.5, which puts the centre at x = 0; frame 60 reaches x =
  // 1.5 and frame 90 is back at 0.
  const double phase = static_cast<double>(frameNumber % kMovingPeriod) / kMovingPeriod;
  const double sweep = phase < 0.5 ? phase * 2.0 : 2.0 - phase * 2.0;
  return {{-1.5 + 3.0 * sweep, 0.5, 1.8}, kMovingRadius, kMovingAlbedo, kMovingColour};
}

// Keeps the nearest hit, and on a tie the one tried first. A t at or behind the camera is refused,
// and the absolute cosine lets callers pass a normal of either sign.
void consider(Hit& best, double t, Vec normal, Vec dir, double albedo, Rgb colour) {
  if (t <= 1e-6 || (best.range > 0.0 && t >= best.range)) return;
  best.range = t;
  best.albedo = albedo;
  best.reflectance = albedo * std::fabs(dot(normal, dir));
  best.colour = colour;
}

// Solves the ray and sphere equation for its nearer root, which needs a dir of length 1. A centre
// 2 m straight ahead with radius 0.5 gives b = 2, disc = 0.25 and a distance of 1.5; a miss or a
// mere touch gives -1.
double sphereDistance(const Sphere& s, Vec dir) {
  const double b = dot(dir, s.centre);
  const double disc = b * b - (dot(s.centre, s.centre) - s.radius * s.radius);
  if (disc <= 0.0) return -1.0;
  return b - std::sqrt(disc);
}

void traceSphere(Hit& best, const Sphere& s, Vec dir) {
  const double t = sphereDistance(s, dir);
  if (t <= 0.0) return;
  consider(best, t, (dir * t - s.centre) * (1.0 / s.radius), dir, s.albedo, s.colour);
}

// Narrows the stretch of the ray between each pair of parallel faces in turn; the box is hit if
// something of it is left after all three. The axis that last raised tNear names the face the ray
// enters by, hence the normal.
void traceBox(Hit& best, const Box& box, Vec dir) {
  const double lo[3] = {box.low.x, box.low.y, box.low.z};
  const double hi[3] = {box.high.x, box.high.y, box.high.z};
  const double d[3] = {dir.x, dir.y, dir.z};
  double tNear = 0.0;
  double tFar = 1e30;
  int axis = -1;
  for (int a = 0; a < 3; ++a) {
    if (std::fabs(d[a]) < 1e-12) {
      if (lo[a] > 0.0 || hi[a] < 0.0) return;
      continue;
    }
    double t0 = lo[a] / d[a];
    double t1 = hi[a] / d[a];
    if (t0 > t1) std::swap(t0, t1);
    if (t0 > tNear) {
      tNear = t0;
      axis = a;
    }
    tFar = std::min(tFar, t1);
    if (tNear > tFar) return;
  }
  // No axis was set, so the camera is inside the box and there is no face to enter by.
  if (axis < 0) return;
  const Vec normal{axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0};
  consider(best, tNear, normal, dir, box.albedo, box.colour);
}

Hit traceStill(Vec dir) {
  Hit best;
  if (dir.z > 0.0) {
    // rayDirection gives every ray a positive z, so this wall or something nearer ends each of
    // them, and the range is never 0 when renderDepth divides by it.
    consider(best, kWallZ / dir.z, {0, 0, 1}, dir, 0.7, {170, 200, 230});
  }
  if (dir.y > 0.0) {
    const double t = kFloorY / dir.y;
    const Vec p = dir * t;
    // Squares of half a metre: x = -0.3 and z = 2.2 give -1 + 4 = 3, an odd sum and so a dark one.
    // A negative odd sum leaves -1, which also differs from 0.
    const bool light =
        (static_cast<int>(std::floor(p.x * 2.0)) + static_cast<int>(std::floor(p.z * 2.0))) % 2 ==
        0;
    consider(best, t, {0, 1, 0}, dir, light ? 0.6 : 0.4,
             light ? Rgb{200, 200, 190} : Rgb{110, 110, 100});
  }
  for (const Box& box : kBoxes) traceBox(best, box, dir);
  traceSphere(best, kStillSphere, dir);
  return best;
}

Vec rayDirection(int u, int v, int width, int height, double focal) {
  // The optical axis runs through the middle of the picture; for a width of 4 the columns lie at
  // -1.5, -0.5, 0.5 and 1.5 pixels. The scaling to length 1 makes every t a distance in metres.
  const Vec d{(u - (width - 1) / 2.0) / focal, (v - (height - 1) / 2.0) / focal, 1.0};
  return d * (1.0 / std::sqrt(dot(d, d)));
}

struct Camera {
  std::vector<Vec> rays;
  std::vector<Hit> still;
};

Camera traceCamera(int width, int height, double focal) {
  Camera camera;
  camera.rays.reserve(static_cast<size_t>(width) * height);
  camera.still.reserve(camera.rays.capacity());
  for (int v = 0; v < height; ++v) {
    for (int u = 0; u < width; ++u) {
      camera.rays.push_back(rayDirection(u, v, width, height, focal));
      camera.still.push_back(traceStill(camera.rays.back()));
    }
  }
  return camera;
}

// Traced once; read-only afterwards, so every device thread may share it.
// Never destroyed: a live camera that a program leaves open still renders
// while the process exits.
const Camera& depthCamera() {
  static const Camera* camera = new Camera(traceCamera(kDepthWidth, kDepthHeight, kDepthFocal));
  return *camera;
}

const Camera& colourCamera() {
  static const Camera* camera = new Camera(traceCamera(kColourWidth, kColourHeight, kColourFocal));
  return *camera;
}

uint32_t mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// Roughly normal noise with unit spread, from one hash.
double noiseOf(uint32_t h) {
  // The sum of two uniform halves has a standard deviation of about 0.408, which 2.45 brings to 1;
  // the result stays within -2.45 and 2.45.
  const double a = (h & 0xFFFFU) / 65536.0;
  const double b = (h >> 16) / 65536.0;
  return (a + b - 1.0) * 2.45;
}

// The channels each frame mode delivers, in order.
enum Kind : uint8_t {
  // These values index kKinds and Outputs, so the order must match the rows there. The four phases
  // have to stay adjacent because renderDepth addresses them as kPhase0 + k.
  kDistance,
  kAmplitude,
  kFlags,
  kX,
  kY,
  kZ,
  kPhase0,
  kPhase1,
  kPhase2,
  kPhase3,
  kIntensity,
  kAmbient,
  kDistanceMetres,
  kBalance,
  kColour888,
  kColour565,
  kKindCount
};

struct KindInfo {
  uint32_t channelId;
  uint32_t format;
  // Bytes per pixel, which must match the type renderDepth or renderColour stores, or the writes
  // leave the buffer.
  uint32_t sampleBytes;
  bool colour;
};

constexpr std::array<KindInfo, kKindCount> kKinds{{
    {KYV_CHANNEL_DISTANCE, KYV_FORMAT_U16, 2, false},
    {KYV_CHANNEL_AMPLITUDE, KYV_FORMAT_U16, 2, false},
    {KYV_CHANNEL_FLAGS, KYV_FORMAT_U32, 4, false},
    {KYV_CHANNEL_X, KYV_FORMAT_S16, 2, false},
    {KYV_CHANNEL_Y, KYV_FORMAT_S16, 2, false},
    {KYV_CHANNEL_Z, KYV_FORMAT_S16, 2, false},
    {KYV_CHANNEL_PHASE0, KYV_FORMAT_S32, 4, false},
    {KYV_CHANNEL_PHASE1, KYV_FORMAT_S32, 4, false},
    {KYV_CHANNEL_PHASE2, KYV_FORMAT_S32, 4, false},
    {KYV_CHANNEL_PHASE3, KYV_FORMAT_S32, 4, false},
    {KYV_CHANNEL_INTENSITY, KYV_FORMAT_U8, 1, false},
    {KYV_CHANNEL_AMBIENT, KYV_FORMAT_U16, 2, false},
    {KYV_CHANNEL_DISTANCE_METRES, KYV_FORMAT_F32, 4, false},
    {KYV_CHANNEL_BALANCE, KYV_FORMAT_F32, 4, false},
    {KYV_CHANNEL_COLOUR, KYV_FORMAT_RGB888, 3, true},
    {KYV_CHANNEL_COLOUR, KYV_FORMAT_RGB565, 2, true},
}};

struct ModeChannels {
  uint8_t count;
  // Entries past `count` are zero, which reads as kDistance, so loops must stop at `count`.
  std::array<Kind, 6> kinds;
};

// CurrentConfig delivers what the camera's stored configuration selects,
// which is DistAmp on a camera fresh from the factory.
constexpr std::array<ModeChannels, kFrameModeCount> kModes{{
    {2, {kDistance, kAmplitude}},                  // CurrentConfig
    {2, {kDistance, kAmplitude}},                  // DistAmp
    {3, {kDistance, kAmplitude, kFlags}},          // DistAmpFlags
    {3, {kX, kY, kZ}},                             // XYZ
    {4, {kX, kY, kZ, kAmplitude}},                 // XYZAmp
    {3, {kDistance, kAmplitude, kColour888}},      // DistAmpColor
    {5, {kX, kY, kZ, kAmplitude, kFlags}},         // XYZAmpFlags
    {4, {kPhase0, kPhase1, kPhase2, kPhase3}},     // RawPhases
    {2, {kIntensity, kAmbient}},                   // Intensities
    {2, {kDistance, kColour565}},                  // DistColor
    {3, {kDistanceMetres, kAmplitude, kBalance}},  // DistAmpBalance
    {4, {kX, kY, kZ, kColour565}},                 // XYZColor
}};

template <typename T>
void store(uint8_t* buffer, size_t index, T value) {
  // Null is the normal case of a channel the mode does not deliver. memcpy avoids any demand on
  // the alignment of the byte buffer.
  if (buffer != nullptr) std::memcpy(buffer + index * sizeof(T), &value, sizeof(T));
}

template <typename T>
T clampTo(double v) {
  const double lo = static_cast<double>(std::numeric_limits<T>::lowest());
  const double hi = static_cast<double>(std::numeric_limits<T>::max());
  // Limiting before the cast matters because converting a double that is out of range is
  // undefined. The rounding is to nearest, so -2.6 becomes -3.
  const double c = std::min(hi, std::max(lo, v));
  return static_cast<T>(c < 0.0 ? c - 0.5 : c + 0.5);
}

// Output buffers by kind; null where the mode does not deliver the kind.
using Outputs = std::array<uint8_t*, kKindCount>;

struct DepthModel {
  double unambiguousMm;
  double effectiveIntegration;  // microseconds of light actually collected
  double noiseScale;
  double offsetMm;
};

DepthModel depthModel(const RenderSettings& s) {
  const double frequency = s.modulationFrequency == 0 ? 20e6 : s.modulationFrequency;
  const double rate = s.frameRate > 0.0f ? s.frameRate : 40.0;
  // The sensor cannot integrate for longer than half a frame period.
  const double maxIntegration = 0.5e6 / rate;
  const double integration = std::max(1.0, std::min<double>(s.integrationTime, maxIntegration));
  // Half the distance that light covers in one modulation period, as it goes there and back: about
  // 7495 mm at 20 MHz, half that at 40 MHz, where the noise is halved too.
  return {kLightSpeed / (2.0 * frequency) * 1000.0, integration, 300.0 * 20e6 / frequency,
          static_cast<double>(s.globalOffset)};
}

// The part of a camera's picture a frame delivers.
struct Window {
  uint16_t left, top, width, height;
  uint16_t fullWidth;

  // Position in the whole picture of the window's pixel i.
  size_t source(size_t i) const {
    // A full-width window has left = 0, so this gives the same index without a division.
    // Otherwise, with fullWidth 10, left 2, top 1 and width 6, pixel 7 is (1 + 1) * 10 + 2 + 1 =
    // 23.
    if (width == fullWidth) return top * size_t{fullWidth} + i;
    return (top + i / width) * size_t{fullWidth} + left + i % width;
  }
  size_t pixels() const { return size_t{width} * height; }
};

Window windowOf(const RenderSettings& s, uint16_t fullWidth, uint16_t fullHeight) {
  const uint16_t w = s.windowWidth == 0 || s.windowWidth > fullWidth ? fullWidth : s.windowWidth;
  const uint16_t h =
      s.windowHeight == 0 || s.windowHeight > fullHeight ? fullHeight : s.windowHeight;
  return {static_cast<uint16_t>((fullWidth - w) / 2), static_cast<uint16_t>((fullHeight - h) / 2),
          w, h, fullWidth};
}

void renderDepth(const DepthModel& m, const Outputs& out, const Window& window, uint32_t seed,
                 uint32_t frameNumber) {
  const Camera& camera = depthCamera();
  const Sphere moving = movingSphere(frameNumber);
  const uint32_t frameSalt = mix(seed ^ mix(frameNumber * 0x9E3779B9U + 0x51ED270BU));
  const size_t pixels = window.pixels();
  for (size_t o = 0; o < pixels; ++o) {
    const size_t i = window.source(o);
    Hit hit = camera.still[i];
    traceSphere(hit, moving, camera.rays[i]);
    // Hashing the position in the whole picture, not in the window, gives a pixel the same noise
    // whatever the window.
    const uint32_t h1 = mix(frameSalt ^ static_cast<uint32_t>(i));
    const uint32_t h2 = mix(h1 + 0x68E31DA4U);
    const double g1 = noiseOf(h1);
    const double g2 = noiseOf(h2);

    // Light falls off with the square of the range: reflectance 0.7 at 5 m with 1000 microseconds
    // gives 4.2 * 0.7 * 1000 / 25 = 117.6.
    double amplitude =
        kAmplitudeGain * hit.reflectance * m.effectiveIntegration / (hit.range * hit.range);
    const double ambient = 30.0 + 120.0 * hit.albedo;
    const double trueMm = hit.range * 1000.0;
    uint32_t flags = 0;
    if (amplitude >= kSaturation) {
      flags |= KYV_FLAG_SATURATED;
      amplitude = kSaturation;
    } else if (amplitude < kLowAmplitude) {
      flags |= KYV_FLAG_LOW_AMPLITUDE;
    }
    if (trueMm >= m.unambiguousMm) flags |= KYV_FLAG_WRAPPED;
    const bool valid = (flags & (KYV_FLAG_SATURATED | KYV_FLAG_LOW_AMPLITUDE)) == 0;
    if (!valid) flags |= KYV_FLAG_INVALID;

    const double sigma = m.noiseScale / std::sqrt(std::max(amplitude, 1.0));
    // Distances fold at the unambiguous range, so 9000 mm reads about 1505 at 20 MHz. fmod keeps
    // the sign of its input, hence the correction for a value that noise or offset took below 0.
    double measured = std::fmod(trueMm + g1 * sigma + m.offsetMm, m.unambiguousMm);
    if (measured < 0.0) measured += m.unambiguousMm;
    const double distance = valid ? measured : 0.0;
    const double shownAmplitude =
        std::min(kSaturation, std::max(0.0, amplitude + g2 * std::sqrt(amplitude) * 0.5));
    const Vec dir = camera.rays[i];

    store(out[kDistance], o, clampTo<uint16_t>(distance));
    store(out[kAmplitude], o, clampTo<uint16_t>(shownAmplitude));
    store(out[kFlags], o, flags);
    // The table of modes delivers X, Y and Z together, so one test covers the three; the same
    // holds for the phases and the pairs below.
    if (out[kX] != nullptr) {
      store(out[kX], o, clampTo<int16_t>(distance * dir.x));
      store(out[kY], o, clampTo<int16_t>(distance * dir.y));
      store(out[kZ], o, clampTo<int16_t>(distance * dir.z));
    }
    if (out[kPhase0] != nullptr) {
      const double phase = 2.0 * kPi * measured / m.unambiguousMm;
      for (int k = 0; k < 4; ++k) {
        // Samples a quarter turn apart: the ambient part is equal in all four and cancels in the
        // differences 0 - 2 and 1 - 3, which carry the cosine and sine of the phase.
        const double sample = ambient * 16.0 + amplitude * 4.0 * std::cos(phase - k * kPi / 2.0);
        store(out[kPhase0 + k], o, clampTo<int32_t>(sample + g2 * 8.0));
      }
    }
    if (out[kIntensity] != nullptr) {
      store(out[kIntensity], o, clampTo<uint8_t>(hit.reflectance * 255.0 + g2 * 2.0));
      store(out[kAmbient], o, clampTo<uint16_t>(ambient * 10.0 + g2 * 4.0));
    }
    if (out[kDistanceMetres] != nullptr) {
      store(out[kDistanceMetres], o, static_cast<float>(distance / 1000.0));
      store(out[kBalance], o, static_cast<float>(1.0 + 0.02 * g1));
    }
  }
}

// RGB565 here carries red in bits 0-4, green in bits 5-10 and blue in bits
// 11-15, little-endian, so that the first of its three planes is red as for
// the byte order R, G, B of RGB888.
uint16_t pack565(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint16_t>((r >> 3) | ((g >> 2) << 5) | ((b >> 3) << 11));
}

void renderColour(uint8_t* rgb888, uint8_t* rgb565, const Window& window, uint32_t seed,
                  uint32_t frameNumber) {
  const Camera& camera = colourCamera();
  const Sphere moving = movingSphere(frameNumber);
  const uint32_t frameSalt = mix(seed ^ mix(frameNumber * 0x85EBCA6BU + 0x2545F491U));
  const size_t pixels = window.pixels();
  for (size_t o = 0; o < pixels; ++o) {
    const size_t i = window.source(o);
    Hit hit = camera.still[i];
    traceSphere(hit, moving, camera.rays[i]);
    // reflectance / albedo is the cosine of the incidence, so shade runs from 0.35 at a grazing
    // ray to 1 at a facing one.
    const double shade = hit.albedo > 0.0 ? 0.35 + 0.65 * hit.reflectance / hit.albedo : 0.0;
    const double grain = noiseOf(mix(frameSalt ^ static_cast<uint32_t>(i))) * 2.0;
    const uint8_t r = clampTo<uint8_t>(hit.colour.r * shade + grain);
    const uint8_t g = clampTo<uint8_t>(hit.colour.g * shade + grain);
    const uint8_t b = clampTo<uint8_t>(hit.colour.b * shade + grain);
    if (rgb888 != nullptr) {
      rgb888[3 * o] = r;
      rgb888[3 * o + 1] = g;
      rgb888[3 * o + 2] = b;
    }
    store(rgb565, o, pack565(r, g, b));
  }
}

}  // namespace

bool frameModeKnown(uint32_t frameMode) {
  return frameMode < kFrameModeCount;
}

KYVFrame* renderFrame(const RenderSettings& settings, uint32_t frameNumber) {
  const ModeChannels& mode = kModes[frameModeKnown(settings.frameMode) ? settings.frameMode : 1];
  const DepthModel model = depthModel(settings);
  const double rate = settings.frameRate > 0.0f ? settings.frameRate : 40.0;
  // Microseconds derived from the number, not from a clock: frame 3 at 40 frames per second is at
  // 75000.
  const auto timestamp = static_cast<uint64_t>(std::llround(frameNumber * (1e6 / rate)));

  const Window depth = windowOf(settings, kDepthWidth, kDepthHeight);
  const Window colourWindow = windowOf(settings, kColourWidth, kColourHeight);
  KYVFrame* frame = newFrame(mode.count);
  frame->frameNumber = frameNumber;
  frame->frameMode = settings.frameMode;
  frame->timestamp = timestamp;
  Outputs outputs{};
  bool colour = false;
  try {
    for (uint8_t c = 0; c < mode.count; ++c) {
      const KindInfo& kind = kKinds[mode.kinds[c]];
      KYVChannel& channel = *frame->channels[c];
      channel.channelId = kind.channelId;
      channel.width = kind.colour ? colourWindow.width : depth.width;
      channel.height = kind.colour ? colourWindow.height : depth.height;
      channel.dataFormat = kind.format;
      channel.integrationTime = static_cast<uint32_t>(model.effectiveIntegration);
      channel.timestamp = timestamp;
      const uint32_t bytes = uint32_t{channel.width} * channel.height * kind.sampleBytes;
      channel.dataLength = static_cast<int32_t>(bytes);
      // The frame owns the buffer; `outputs` only borrows it, and kinds left null are skipped by
      // the passes.
      outputs[mode.kinds[c]] = allocChannelData(channel, bytes, false);
      colour = colour || kind.colour;
    }
  } catch (...) {
    deleteFrame(frame);
    throw;
  }
  renderDepth(model, outputs, depth, settings.seed, frameNumber);
  if (colour) {
    renderColour(outputs[kColour888], outputs[kColour565], colourWindow, settings.seed,
                 frameNumber);
  }
  return frame;
}

}  // namespace kyv
