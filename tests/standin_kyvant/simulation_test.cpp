// The simulated camera: the channels of each frame mode, determinism, and
// what the settings change in the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kyv_test_support.h"
#include "kyvant_control.h"

namespace {

using kyvtest::Frame;
using kyvtest::OpenDevice;

// One channel a mode must deliver. Its position in the row is also checked, as the test compares
// channel i of the frame with entry i.
struct Expected {
  uint32_t channelId;
  uint32_t format;
};

// One row of the mode table. The name becomes the suffix of the test name, so it must be unique
// and hold only letters, digits and underscores.
struct ModeCase {
  const char* name;
  uint32_t mode;
  std::vector<Expected> channels;
};

// Bytes of one pixel, used to work out a channel's length. The 32-bit formats of the table (0x14,
// 0x24, 0x34) fall to the default of 4, so a new format of another size needs its own case.
uint32_t sampleBytes(uint32_t format) {
  switch (format) {
    case KYV_FORMAT_U8:
      return 1;
    case KYV_FORMAT_U16:
    case KYV_FORMAT_S16:
    case KYV_FORMAT_RGB565:
      return 2;
    case KYV_FORMAT_RGB888:
      return 3;
    default:
      return 4;
  }
}

// The table is a local static, built at the first call, because the test registration below
// already reads it while static objects are being initialised. The order in a row is the order of
// delivery, not that of the ids: XYZAmp lists channel 2 after 4, 5 and 6.
const std::vector<ModeCase>& modeCases() {
  static const std::vector<ModeCase> cases = {
      {"CurrentConfig", 0, {{1, 0x12}, {2, 0x12}}},
      {"DistAmp", 1, {{1, 0x12}, {2, 0x12}}},
      {"DistAmpFlags", 2, {{1, 0x12}, {2, 0x12}, {3, 0x14}}},
      {"XYZ", 3, {{4, 0x22}, {5, 0x22}, {6, 0x22}}},
      {"XYZAmp", 4, {{4, 0x22}, {5, 0x22}, {6, 0x22}, {2, 0x12}}},
      {"DistAmpColor", 5, {{1, 0x12}, {2, 0x12}, {7, 0x43}}},
      {"XYZAmpFlags", 6, {{4, 0x22}, {5, 0x22}, {6, 0x22}, {2, 0x12}, {3, 0x14}}},
      {"RawPhases", 7, {{8, 0x24}, {9, 0x24}, {10, 0x24}, {11, 0x24}}},
      {"Intensities", 8, {{12, 0x11}, {13, 0x12}}},
      {"DistColor", 9, {{1, 0x12}, {7, 0x42}}},
      {"DistAmpBalance", 10, {{14, 0x34}, {2, 0x12}, {15, 0x34}}},
      {"XYZColor", 11, {{4, 0x22}, {5, 0x22}, {6, 0x22}, {7, 0x42}}},
  };
  return cases;
}

class FrameModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(FrameModes, DeliverTheirChannelsWithConsistentSizes) {
  const ModeCase& c = GetParam();
  OpenDevice device(KYV_DEVICE_USB);
  ASSERT_EQ(KYVsetFrameMode(device.handle(), c.mode), KYV_OK);
  Frame frame;
  ASSERT_EQ(frame.fetch(device.handle()), KYV_OK);
  // The frame reports the mode that was set. For mode 0 that is 0, although its channels are those
  // of mode 1.
  EXPECT_EQ(frame.get()->frameMode, c.mode);
  // This has to stop the test on a mismatch, because the loop asks the frame for as many channels
  // as the row lists.
  ASSERT_EQ(frame.get()->channelCount, c.channels.size());
  for (size_t i = 0; i < c.channels.size(); ++i) {
    SCOPED_TRACE(i);
    const KYVChannel& channel = frame.channel(static_cast<int>(i));
    EXPECT_EQ(channel.channelId, c.channels[i].channelId);
    EXPECT_EQ(channel.dataFormat, c.channels[i].format);
    const bool colour = c.channels[i].channelId == KYV_CHANNEL_COLOUR;
    // The colour picture has its own size, 320 x 240, while the other channels share 224 x 172.
    EXPECT_EQ(channel.width, colour ? 320 : 224);
    EXPECT_EQ(channel.height, colour ? 240 : 172);
    // The rows carry no padding: a U16 distance channel has 224 * 172 * 2 = 77056 bytes and an
    // RGB888 picture 320 * 240 * 3 = 230400.
    EXPECT_EQ(static_cast<uint32_t>(channel.dataLength),
              uint32_t{channel.width} * channel.height * sampleBytes(channel.dataFormat));
    ASSERT_NE(channel.data, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(All, FrameModes, ::testing::ValuesIn(modeCases()),
                         [](const ::testing::TestParamInfo<ModeCase>& row) {
                           return std::string(row.param.name);
                         });

// Looks only at the table and opens no device; FrameModes proves that the modes deliver what the
// table says. Equality works both ways, so a format added to a row has to be added to the set here
// too.
TEST(Simulation, EveryDataFormatIsDeliveredBySomeMode) {
  std::set<uint32_t> formats;
  for (const ModeCase& c : modeCases()) {
    for (const Expected& e : c.channels) formats.insert(e.format);
  }
  const std::set<uint32_t> all = {0x11, 0x12, 0x14, 0x22, 0x24, 0x34, 0x42, 0x43};
  EXPECT_EQ(formats, all);
}

// Copies the pixels out, so that they can still be compared once the frame they came from is gone.
std::vector<uint8_t> bytesOf(const KYVChannel& channel) {
  const auto* p = static_cast<const uint8_t*>(channel.data);
  return std::vector<uint8_t>(p, p + channel.dataLength);
}

// Reads pixel (x, y) by its byte offset; with a width of 320, x = 13 and y = 17 this is 2 * (17 *
// 320 + 13) = 10906. The caller keeps x and y inside the picture. The copy avoids reading through
// a pointer that may not be aligned for 16 bits.
uint16_t u16At(const KYVChannel& channel, int x, int y) {
  uint16_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(channel.data) + 2 * (y * channel.width + x), 2);
  return v;
}

// Frames of one device's first `n` grabs of a frame mode, channel `c`.
std::vector<std::vector<uint8_t>> grab(KYVHandle handle, int n, int c) {
  std::vector<std::vector<uint8_t>> out;
  for (int i = 0; i < n; ++i) {
    Frame frame;
    // ASSERT_EQ cannot be used in a function that returns a value, so a failed grab is recorded
    // here and the loop goes on.
    EXPECT_EQ(frame.fetch(handle), KYV_OK);
    out.push_back(bytesOf(frame.channel(c)));
  }
  return out;
}

// The two devices differ in type, so equal bytes show that the type has no part in the picture.
// Channel 0 of the default mode is the distance.
TEST(Simulation, SameSeedAndFrameNumberGiveTheSameBytes) {
  OpenDevice a(KYV_DEVICE_USB);
  OpenDevice b(KYV_DEVICE_ETHERNET);
  const auto fromA = grab(a.handle(), 2, 0);
  const auto fromB = grab(b.handle(), 2, 0);
  EXPECT_EQ(fromA[0], fromB[0]);
  EXPECT_EQ(fromA[1], fromB[1]);
  EXPECT_NE(fromA[0], fromA[1]) << "frames differ by their number";

  // Set before the third device opens. Its first grab has the same frame number as fromA[0], which
  // leaves the seed as the only difference.
  kyvSetSceneSeed(12345);
  OpenDevice c(KYV_DEVICE_USB);
  EXPECT_NE(grab(c.handle(), 1, 0)[0], fromA[0]) << "another seed, other noise";
}

TEST(Simulation, FrameNumbersAndTimestampsFollowTheFrameRate) {
  OpenDevice device(KYV_DEVICE_USB);
  ASSERT_EQ(KYVsetFrameRate(device.handle(), 25.0f), KYV_OK);
  Frame frame;
  ASSERT_EQ(frame.fetch(device.handle()), KYV_OK);
  EXPECT_EQ(frame.get()->frameNumber, 0u);
  ASSERT_EQ(frame.fetch(device.handle()), KYV_OK);
  EXPECT_EQ(frame.get()->frameNumber, 1u);
  // One period at 25 frames per second is 1000000 / 25 = 40000 microseconds, and frame 1 lies one
  // period after the start.
  EXPECT_EQ(frame.get()->timestamp, 40000u) << "microseconds";
  EXPECT_EQ(frame.channel(0).timestamp, 40000u);
}

TEST(Simulation, CentreLooksAtTheWallFiveMetresAway) {
  OpenDevice device(KYV_DEVICE_USB);
  ASSERT_EQ(KYVsetFrameMode(device.handle(), 4), KYV_OK);  // XYZAmp
  Frame frame;
  ASSERT_EQ(frame.fetch(device.handle()), KYV_OK);
  int16_t z;
  // Row 86, column 112 is the middle of the 224 x 172 picture. The third channel of this mode is
  // the one with id 6, of 16-bit signed samples, hence the factor 2.
  std::memcpy(&z, static_cast<const uint8_t*>(frame.channel(2).data) + 2 * (86 * 224 + 112), 2);
  // The samples are millimetres, so five metres read as 5000.
  EXPECT_NEAR(z, 5000, 100);
}

// Valid distances over the whole picture, with the flags of the same frame.
struct DepthPicture {
  // The three vectors share one index, y * 224 + x, so entry i of each belongs to the same pixel.
  std::vector<uint16_t> distance;
  std::vector<uint16_t> amplitude;
  std::vector<uint32_t> flags;
};

// Switches the device to mode 2 and leaves it there, then takes one grab. Other settings have to
// be made before the call to show in the result.
DepthPicture depthPicture(KYVHandle handle) {
  EXPECT_EQ(KYVsetFrameMode(handle, 2), KYV_OK);  // DistAmpFlags
  Frame frame;
  EXPECT_EQ(frame.fetch(handle), KYV_OK);
  DepthPicture picture;
  // The size of the whole picture, 38528 pixels. The device must have been opened without a
  // smaller frame window, or the copies below would read past the channel data.
  const size_t n = 224 * 172;
  picture.distance.resize(n);
  picture.amplitude.resize(n);
  picture.flags.resize(n);
  std::memcpy(picture.distance.data(), frame.channel(0).data, n * 2);
  std::memcpy(picture.amplitude.data(), frame.channel(1).data, n * 2);
  std::memcpy(picture.flags.data(), frame.channel(2).data, n * 4);
  return picture;
}

TEST(Simulation, GlobalOffsetShiftsEveryValidDistance) {
  OpenDevice plain(KYV_DEVICE_USB);
  OpenDevice shifted(KYV_DEVICE_USB);
  ASSERT_EQ(KYVsetGlobalOffset(shifted.handle(), 250.0f), KYV_OK);
  // Each device gives its first frame under the same seed, so the noise is the same in both and
  // only the offset separates them.
  const DepthPicture a = depthPicture(plain.handle());
  const DepthPicture b = depthPicture(shifted.handle());
  size_t compared = 0;
  for (size_t i = 0; i < a.distance.size(); ++i) {
    // A pixel flagged on either side is left out, since its distance may be wrapped or missing and
    // need not move with the offset.
    if (a.flags[i] != 0 || b.flags[i] != 0) continue;
    // The 16-bit operands are widened to int, so a negative difference stays negative. The
    // tolerance of 1 allows for rounding to whole millimetres.
    ASSERT_NEAR(b.distance[i] - a.distance[i], 250, 1) << "pixel " << i;
    ++compared;
  }
  // Without this the test would also pass if nearly every pixel had been skipped; more than 19264
  // must have been compared.
  EXPECT_GT(compared, a.distance.size() / 2);
}

TEST(Simulation, HigherModulationFrequencyWrapsTheFarWall) {
  OpenDevice device(KYV_DEVICE_USB);
  ASSERT_EQ(KYVsetModulationFrequency(device.handle(), 50000000u), KYV_OK);
  const DepthPicture p = depthPicture(device.handle());
  // Light travels out and back, so distances repeat after c / (2 f). At 50 MHz that is 2997.9 mm,
  // nearer than the wall; at the default 20 MHz it is about 7495 mm, beyond it.
  const double unambiguousMm = 299792458.0 / (2.0 * 50e6) * 1000.0;
  size_t wrapped = 0;
  for (size_t i = 0; i < p.distance.size(); ++i) {
    // Distances are whole millimetres, so a value rounded up to 2998 is still allowed.
    ASSERT_LE(p.distance[i], std::ceil(unambiguousMm)) << "pixel " << i;
    wrapped += (p.flags[i] & KYV_FLAG_WRAPPED) != 0 ? 1 : 0;
  }
  EXPECT_GT(wrapped, p.distance.size() / 4);
  const size_t centre = 86 * 224 + 112;
  EXPECT_NE(p.flags[centre] & KYV_FLAG_WRAPPED, 0u);
  // The wall at 5000 mm is one range too far and reads as about 5000 - 2997.9 = 2002 mm.
  EXPECT_NEAR(p.distance[centre], 5000 - unambiguousMm, 100);
}

// Averages every pixel, flagged ones included. Only ratios of the result are used, so the unit
// does not matter.
double meanAmplitude(const DepthPicture& p) {
  double sum = 0.0;
  for (uint16_t a : p.amplitude) sum += a;
  return sum / p.amplitude.size();
}

TEST(Simulation, IntegrationTimeRaisesAmplitudeWithinTheFramePeriod) {
  OpenDevice shortTime(KYV_DEVICE_USB);
  OpenDevice longTime(KYV_DEVICE_USB);
  OpenDevice longButFast(KYV_DEVICE_USB);
  ASSERT_EQ(KYVsetIntegrationTime(shortTime.handle(), 500), KYV_OK);
  ASSERT_EQ(KYVsetIntegrationTime(longTime.handle(), 3000), KYV_OK);
  ASSERT_EQ(KYVsetIntegrationTime(longButFast.handle(), 3000), KYV_OK);
  // At 500 frames per second only 1000 microseconds of light fit in a frame.
  ASSERT_EQ(KYVsetFrameRate(longButFast.handle(), 500.0f), KYV_OK);
  // 3000 against 500 microseconds is six times the light, and the test asks for more than four
  // times. At the default 40 frames per second a period lasts 25000 microseconds, which holds
  // both.
  const double low = meanAmplitude(depthPicture(shortTime.handle()));
  const double high = meanAmplitude(depthPicture(longTime.handle()));
  const double capped = meanAmplitude(depthPicture(longButFast.handle()));
  EXPECT_GT(high, 4.0 * low);
  // With 1000 of the 3000 microseconds left, about a third of the amplitude is expected, which is
  // well under the half tested here.
  EXPECT_LT(capped, high / 2.0);
}

TEST(Simulation, LongIntegrationSaturatesNearObjects) {
  OpenDevice device(KYV_DEVICE_USB);
  // Eight times the default of 1500 microseconds.
  ASSERT_EQ(KYVsetIntegrationTime(device.handle(), 12000), KYV_OK);
  const DepthPicture p = depthPicture(device.handle());
  size_t saturated = 0;
  for (size_t i = 0; i < p.flags.size(); ++i) {
    if ((p.flags[i] & KYV_FLAG_SATURATED) == 0) continue;
    ++saturated;
    // The rule runs one way only: a saturated pixel is also invalid and has distance 0, but an
    // invalid pixel need not be saturated.
    ASSERT_EQ(p.distance[i], 0) << "a saturated pixel has no distance";
    ASSERT_NE(p.flags[i] & KYV_FLAG_INVALID, 0u);
  }
  // Makes sure the loop had something to check.
  EXPECT_GT(saturated, 0u);
}

TEST(Simulation, ColourPlanesMatchBetweenRgb888AndRgb565) {
  OpenDevice full(KYV_DEVICE_USB);
  OpenDevice packed(KYV_DEVICE_USB);
  ASSERT_EQ(KYVsetFrameMode(full.handle(), 5), KYV_OK);    // DistAmpColor, RGB888
  ASSERT_EQ(KYVsetFrameMode(packed.handle(), 9), KYV_OK);  // DistColor, RGB565
  Frame a;
  Frame b;
  ASSERT_EQ(a.fetch(full.handle()), KYV_OK);
  ASSERT_EQ(b.fetch(packed.handle()), KYV_OK);
  // Colour is the third channel in mode 5 but the second in mode 9, so the two frames use
  // different indexes.
  const auto* rgb = static_cast<const uint8_t*>(a.channel(2).data);
  const KYVChannel& c565 = b.channel(1);
  // Red in bits 0-4, green in 5-10, blue in 11-15: the same picture, fewer bits.
  for (int y = 0; y < 240; y += 17) {
    for (int x = 0; x < 320; x += 13) {
      const size_t i = static_cast<size_t>(y) * 320 + x;
      const uint16_t v = u16At(c565, x, y);
      // The low bits are cut off, not rounded: a byte of 200 becomes 200 >> 3 = 25 in red or blue
      // and 200 >> 2 = 50 in green.
      ASSERT_EQ(v & 0x1F, rgb[3 * i] >> 3);
      ASSERT_EQ((v >> 5) & 0x3F, rgb[3 * i + 1] >> 2);
      ASSERT_EQ(v >> 11, rgb[3 * i + 2] >> 3);
    }
  }
}

// A window of the picture: its pixels are those of the whole picture at the
// same place, so a test with a small window still sees the scene.
struct WindowCase {
  const char* name;
  uint32_t mode;
  // The size asked for, where 0 x 0 means the whole picture. Each channel is cut to its own
  // picture: 300 x 200 gives depth channels of 224 x 172 and a colour channel of 300 x 200.
  uint16_t width, height;
  uint16_t depthWidth, depthHeight;    // delivered
  uint16_t colourWidth, colourHeight;  // delivered
};

class FrameWindows : public ::testing::TestWithParam<WindowCase> {};

// The bytes of a centred w x h window of a channel's full picture.
std::vector<uint8_t> centredWindow(const KYVChannel& full, uint16_t w, uint16_t h) {
  // Taken from the length, so the function works for any format: 77056 / (224 * 172) = 2 bytes.
  const size_t sample = full.dataLength / (size_t{full.width} * full.height);
  // An odd remainder rounds down, towards the left and the top: a 7 x 5 window of 224 x 172 starts
  // at column 108 and row 83. The window must not be larger than the picture, or the subtraction
  // goes negative and turns into a huge offset.
  const size_t left = (full.width - w) / 2;
  const size_t top = (full.height - h) / 2;
  std::vector<uint8_t> out;
  const auto* data = static_cast<const uint8_t*>(full.data);
  for (size_t y = top; y < top + h; ++y) {
    const uint8_t* row = data + (y * full.width + left) * sample;
    out.insert(out.end(), row, row + w * sample);
  }
  return out;
}

TEST_P(FrameWindows, DeliverTheCentredPartOfTheWholePicture) {
  const WindowCase& c = GetParam();
  OpenDevice whole(KYV_DEVICE_USB);
  // The order matters: a device takes the window that is set when it opens. The first one is
  // already open and keeps the whole picture to compare with.
  kyvSetFrameWindow(c.width, c.height);
  OpenDevice windowed(KYV_DEVICE_USB);
  ASSERT_EQ(KYVsetFrameMode(whole.handle(), c.mode), KYV_OK);
  ASSERT_EQ(KYVsetFrameMode(windowed.handle(), c.mode), KYV_OK);
  Frame full;
  Frame part;
  ASSERT_EQ(full.fetch(whole.handle()), KYV_OK);
  ASSERT_EQ(part.fetch(windowed.handle()), KYV_OK);
  // The loop reads the same index from both frames, so the counts have to agree first.
  ASSERT_EQ(part.get()->channelCount, full.get()->channelCount);
  for (int i = 0; i < part.get()->channelCount; ++i) {
    SCOPED_TRACE(i);
    const KYVChannel& channel = part.channel(i);
    const bool colour = channel.channelId == KYV_CHANNEL_COLOUR;
    const uint16_t w = colour ? c.colourWidth : c.depthWidth;
    const uint16_t h = colour ? c.colourHeight : c.depthHeight;
    ASSERT_EQ(channel.width, w);
    ASSERT_EQ(channel.height, h);
    const std::vector<uint8_t> expected = centredWindow(full.channel(i), w, h);
    ASSERT_EQ(static_cast<size_t>(channel.dataLength), expected.size());
    EXPECT_EQ(std::memcmp(channel.data, expected.data(), expected.size()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FrameWindows,
    ::testing::Values(WindowCase{"SmallDistAmp", 1, 32, 24, 32, 24, 32, 24},
                      WindowCase{"OddRawPhases", 7, 7, 5, 7, 5, 7, 5},
                      WindowCase{"SmallColour", 5, 16, 12, 16, 12, 16, 12},
                      WindowCase{"CutToEachPicture", 9, 300, 200, 224, 172, 300, 200},
                      WindowCase{"FullWidthRows", 8, 224, 10, 224, 10, 224, 10},
                      WindowCase{"ZeroIsWhole", 11, 0, 0, 224, 172, 320, 240}),
    [](const ::testing::TestParamInfo<WindowCase>& row) { return row.param.name; });

TEST(FrameWindow, ResetRestoresTheWholePicture) {
  kyvSetFrameWindow(8, 8);
  // The reset comes before the device is opened, since the window is taken at opening.
  kyvReset();
  OpenDevice device(KYV_DEVICE_USB);
  Frame frame;
  ASSERT_EQ(frame.fetch(device.handle()), KYV_OK);
  EXPECT_EQ(frame.channel(0).width, 224);
  EXPECT_EQ(frame.channel(0).height, 172);
}

}  // namespace
