// Stream files: recording from the simulated camera, playback by device
// type 15, and files that must be refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kyv_test_support.h"
#include "kyvant_control.h"

namespace {

using kyvtest::Frame;
using kyvtest::OpenDevice;

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

class StreamFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Parameterised names carry a slash; file names must not.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) c = (c == '/') ? '_' : c;
    path_ = kyvtest::tempPath("stream_" + name + ".vstr");
  }
  void TearDown() override { std::remove(path_.c_str()); }

  static std::unique_ptr<OpenDevice> openStream(const std::string& path) {
    return std::make_unique<OpenDevice>(KYV_DEVICE_VELSTREAM, [&](KYVConfig& config) {
      config.velstreamFilename = const_cast<char*>(path.c_str());
    });
  }

  std::string path_;
};

TEST_F(StreamFiles, PlaybackGivesTheRecordedFramesAndLoops) {
  ASSERT_EQ(kyvRecordStream(path_.c_str(), 9, 3, 20.0f), KYV_OK);  // DistColor

  // What the camera renders for the same frames, to compare byte for byte.
  OpenDevice camera(KYV_DEVICE_USB);
  ASSERT_EQ(KYVsetFrameMode(camera.handle(), 9), KYV_OK);
  ASSERT_EQ(KYVsetFrameRate(camera.handle(), 20.0f), KYV_OK);
  std::vector<std::vector<uint8_t>> rendered;
  for (int i = 0; i < 3; ++i) {
    Frame frame;
    ASSERT_EQ(frame.fetch(camera.handle()), KYV_OK);
    for (int c = 0; c < frame.get()->channelCount; ++c) {
      const auto* p = static_cast<const uint8_t*>(frame.channel(c).data);
      rendered.emplace_back(p, p + frame.channel(c).dataLength);
    }
  }

  const auto player = openStream(path_);
  ASSERT_EQ(player->status(), KYV_OK);
  KyvDeviceState state{};
  ASSERT_EQ(kyvGetDeviceState(player->handle(), &state), 1);
  EXPECT_EQ(state.frameMode, 9u);
  EXPECT_EQ(state.frameRate, 20.0f);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    Frame frame;
    ASSERT_EQ(frame.fetch(player->handle()), KYV_OK);
    EXPECT_EQ(frame.get()->frameNumber, static_cast<uint32_t>(i % 3)) << "loops at the end";
    EXPECT_EQ(frame.get()->timestamp, static_cast<uint64_t>(i % 3) * 50000u);
    ASSERT_EQ(frame.get()->channelCount, 2);
    EXPECT_EQ(frame.channel(0).dataFormat, KYV_FORMAT_U16);
    EXPECT_EQ(frame.channel(1).dataFormat, KYV_FORMAT_RGB565);
    EXPECT_EQ(frame.channel(1).width, 320);
    for (int c = 0; c < 2; ++c) {
      const auto* p = static_cast<const uint8_t*>(frame.channel(c).data);
      const std::vector<uint8_t> played(p, p + frame.channel(c).dataLength);
      EXPECT_EQ(played, rendered[static_cast<size_t>((i % 3) * 2 + c)]);
    }
  }
  EXPECT_EQ(kyvLiveFrames(), 0);
}

TEST_F(StreamFiles, HeaderIsTheDocumentedLayout) {
  ASSERT_EQ(kyvRecordStream(path_.c_str(), 8, 2, 40.0f), KYV_OK);  // Intensities
  const std::vector<uint8_t> bytes = readFile(path_);
  ASSERT_GE(bytes.size(), 24u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "KYVSTRM1");
  auto u32 = [&](size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
  };
  EXPECT_EQ(u32(8), 1u) << "version";
  EXPECT_EQ(u32(12), 2u) << "frames";
  float rate;
  const uint32_t rateBits = u32(16);
  std::memcpy(&rate, &rateBits, 4);
  EXPECT_EQ(rate, 40.0f);
  EXPECT_EQ(u32(20), 8u) << "frame mode";
  // Two frames of an 8-bit and a 16-bit channel, each with its headers.
  const size_t frameBytes = 16 + (16 + 224 * 172) + (16 + 224 * 172 * 2);
  EXPECT_EQ(bytes.size(), 24 + 2 * frameBytes);
  EXPECT_EQ(u32(24 + 12), 2u) << "channels of the first frame";
  EXPECT_EQ(u32(24 + 16), uint32_t{KYV_CHANNEL_INTENSITY});
  EXPECT_EQ(u32(24 + 16 + 8), uint32_t{KYV_FORMAT_U8});
  EXPECT_EQ(u32(24 + 16 + 12), 224u * 172u);
}

TEST_F(StreamFiles, RecordRefusesBadArguments) {
  EXPECT_EQ(kyvRecordStream(nullptr, 1, 1, 40.0f), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(kyvRecordStream(path_.c_str(), 1, 0, 40.0f), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(kyvRecordStream(path_.c_str(), 12, 1, 40.0f), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(kyvRecordStream(path_.c_str(), 1, 1, 0.0f), KYV_ERR_INVALID_ARGUMENT);
  const std::string noFolder = kyvtest::tempPath("no_such_folder/x.vstr");
  EXPECT_EQ(kyvRecordStream(noFolder.c_str(), 1, 1, 40.0f), KYV_ERR_FILE);
}

struct Damage {
  const char* name;
  // Changes a good two-frame DistAmp recording.
  void (*apply)(std::vector<uint8_t>&);
};

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

class DamagedStream : public StreamFiles, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedStream, IsRefusedWithFileError) {
  ASSERT_EQ(kyvRecordStream(path_.c_str(), 1, 2, 40.0f), KYV_OK);
  std::vector<uint8_t> bytes = readFile(path_);
  GetParam().apply(bytes);
  writeFile(path_, bytes);
  const auto player = openStream(path_);
  EXPECT_EQ(player->status(), KYV_ERR_FILE);
  EXPECT_EQ(player->handle(), nullptr);
  EXPECT_EQ(kyvOpenDevices(), 0);
}

// First channel header of the first frame starts at 24 + 16.
constexpr size_t kFirstChannel = 40;

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedStream,
    ::testing::Values(
        Damage{"Empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        Damage{"BadMagic", [](std::vector<uint8_t>& b) { b[7] = '2'; }},
        Damage{"OtherVersion", [](std::vector<uint8_t>& b) { put32(b, 8, 2); }},
        Damage{"NoFrames", [](std::vector<uint8_t>& b) { put32(b, 12, 0); }},
        Damage{"MoreFramesThanStored", [](std::vector<uint8_t>& b) { put32(b, 12, 3); }},
        Damage{"FewerFramesThanStored", [](std::vector<uint8_t>& b) { put32(b, 12, 1); }},
        Damage{"ZeroFrameRate", [](std::vector<uint8_t>& b) { put32(b, 16, 0); }},
        Damage{"NanFrameRate", [](std::vector<uint8_t>& b) { put32(b, 16, 0x7FC00000u); }},
        Damage{"Truncated", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
        Damage{"HeaderOnly", [](std::vector<uint8_t>& b) { b.resize(24); }},
        Damage{"TooManyChannels", [](std::vector<uint8_t>& b) { put32(b, 36, 256); }},
        Damage{"HugeChannelLength",
               [](std::vector<uint8_t>& b) { put32(b, kFirstChannel + 12, 0xFFFFFFF0u); }},
        Damage{"LengthBeyondTheFile",
               [](std::vector<uint8_t>& b) { put32(b, kFirstChannel + 12, 60u << 20); }}),
    [](const ::testing::TestParamInfo<Damage>& row) { return std::string(row.param.name); });

TEST_F(StreamFiles, MissingFileIsAFileError) {
  EXPECT_EQ(openStream(kyvtest::tempPath("does_not_exist.vstr"))->status(), KYV_ERR_FILE);
}

}  // namespace
