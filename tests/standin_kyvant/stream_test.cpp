// Stream files: recording from the simulated camera, playback by device
// type 15, and files that must be refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "crc32_oracle.h"
#include "kyv_test_support.h"
#include "kyvant_control.h"

namespace {

using kyvtest::Frame;
using kyvtest::OpenDevice;

using testfiles::bitwiseCrc32;

// Gives the file's raw bytes, since istreambuf_iterator skips no whitespace. A file that cannot be
// opened comes back as an empty vector, so callers assert the recording succeeded before they
// index into the result.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Truncation matters to the cases that shorten a recording: a tail left from the longer file
  // would undo the cut. The stream closes on return, so the bytes are on file before the library
  // opens it.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Gives each test a stream file of its own, named after the test, and a way to open such a file as
// a player. Devices and frames are locals of the test body, so they are closed before TearDown
// removes the file.
class StreamFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Parameterised names carry a slash; file names must not.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) c = (c == '/') ? '_' : c;
    // For the parameterised test IsRefusedWithFileError/Empty this gives
    // stream_IsRefusedWithFileError_Empty.vstr.
    path_ = kyvtest::tempPath("stream_" + name + ".vstr");
  }
  // The result is ignored because some tests never create the file.
  void TearDown() override { std::remove(path_.c_str()); }

  // Returns the device even when the open fails; callers look at status(). The lambda runs inside
  // the OpenDevice constructor, so the references it holds and the c_str() pointer are valid
  // throughout KYVopen, even for a temporary path. The cast is there because the config field is a
  // plain char*.
  static std::unique_ptr<OpenDevice> openStream(const std::string& path) {
    return std::make_unique<OpenDevice>(KYV_DEVICE_VELSTREAM, [&](KYVConfig& config) {
      config.velstreamFilename = const_cast<char*>(path.c_str());
    });
  }

  std::string path_;
};

// Records three frames, renders the same three from a simulated camera, then plays the file and
// compares. This relies on the camera rendering the same pixels for the same frame number, mode
// and rate.
TEST_F(StreamFiles, PlaybackGivesTheRecordedFramesAndLoops) {
  ASSERT_EQ(kyvRecordStream(path_.c_str(), 9, 3, 20.0f), KYV_OK);  // DistColor

  // What the camera renders for the same frames, to compare byte for byte.
  OpenDevice camera(KYV_DEVICE_USB);
  // Mode and rate must equal the recording's and be set before the first fetch, or the rendered
  // frames would not correspond to the recorded ones.
  ASSERT_EQ(KYVsetFrameMode(camera.handle(), 9), KYV_OK);
  ASSERT_EQ(KYVsetFrameRate(camera.handle(), 20.0f), KYV_OK);
  std::vector<std::vector<uint8_t>> rendered;
  for (int i = 0; i < 3; ++i) {
    Frame frame;
    ASSERT_EQ(frame.fetch(camera.handle()), KYV_OK);
    for (int c = 0; c < frame.get()->channelCount; ++c) {
      const auto* p = static_cast<const uint8_t*>(frame.channel(c).data);
      // The pixels are copied because the frame is freed when the loop body ends. The channels go
      // into one flat list, two per frame: frame 0 fills entries 0 and 1, frame 1 entries 2 and 3.
      rendered.emplace_back(p, p + frame.channel(c).dataLength);
    }
  }

  const auto player = openStream(path_);
  ASSERT_EQ(player->status(), KYV_OK);
  KyvDeviceState state{};
  // openStream sets neither mode nor rate, so the 9 and 20.0 expected below must come from the
  // file's header.
  ASSERT_EQ(kyvGetDeviceState(player->handle(), &state), 1);
  EXPECT_EQ(state.frameMode, 9u);
  EXPECT_EQ(state.frameRate, 20.0f);
  // Seven fetches of three frames run through the file twice and start it a third time: 0, 1, 2,
  // 0, 1, 2, 0.
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    Frame frame;
    ASSERT_EQ(frame.fetch(player->handle()), KYV_OK);
    EXPECT_EQ(frame.get()->frameNumber, static_cast<uint32_t>(i % 3)) << "loops at the end";
    // At 20 frames/s the frames lie 1/20 s apart, which is 50000 in microseconds. The timestamp
    // starts again with the loop: fetch 4 is frame 1 and carries 50000 again.
    EXPECT_EQ(frame.get()->timestamp, static_cast<uint64_t>(i % 3) * 50000u);
    ASSERT_EQ(frame.get()->channelCount, 2);
    EXPECT_EQ(frame.channel(0).dataFormat, KYV_FORMAT_U16);
    EXPECT_EQ(frame.channel(1).dataFormat, KYV_FORMAT_RGB565);
    EXPECT_EQ(frame.channel(1).width, 320);
    for (int c = 0; c < 2; ++c) {
      const auto* p = static_cast<const uint8_t*>(frame.channel(c).data);
      const std::vector<uint8_t> played(p, p + frame.channel(c).dataLength);
      // The index undoes the flat layout: fetch 4, channel 1 is frame 1, so entry 1 * 2 + 1 = 3.
      EXPECT_EQ(played, rendered[static_cast<size_t>((i % 3) * 2 + c)]);
    }
  }
  // Each Frame has left its scope by now, so a count above zero would mean that freeing a frame
  // did not release it. Both devices are still open here.
  EXPECT_EQ(kyvLiveFrames(), 0);
}

// Pins the file format byte by byte, independently of the library's own reader. The offsets used
// by the damage and cut cases further down rest on this layout.
TEST_F(StreamFiles, HeaderIsTheDocumentedLayout) {
  ASSERT_EQ(kyvRecordStream(path_.c_str(), 8, 2, 40.0f), KYV_OK);  // Intensities
  const std::vector<uint8_t> bytes = readFile(path_);
  ASSERT_GE(bytes.size(), 24u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "KYVSTRM1");
  // Reads a little-endian value whatever the host's byte order. Each byte is widened to uint32_t
  // before the shift, as shifting a promoted int by 24 could reach its sign bit.
  auto u32 = [&](size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
  };
  EXPECT_EQ(u32(8), 2u) << "version";
  EXPECT_EQ(u32(12), 2u) << "frames";
  float rate;
  const uint32_t rateBits = u32(16);
  std::memcpy(&rate, &rateBits, 4);
  EXPECT_EQ(rate, 40.0f);
  EXPECT_EQ(u32(20), 8u) << "frame mode";
  // Two frames of an 8-bit and a 16-bit channel, each with its headers and
  // its checksum.
  const size_t frameBytes = 16 + (16 + 224 * 172) + (16 + 224 * 172 * 2) + 4;
  // One frame is 16 + 38544 + 77072 + 4 = 115636 bytes, so the file is 24 + 231272 = 231296. An
  // exact match also rules out padding and trailing data.
  EXPECT_EQ(bytes.size(), 24 + 2 * frameBytes);
  // The channel count is the last field of the 16-byte frame header; the first channel header
  // follows at 40, with its format 8 bytes in and its data length 12 bytes in.
  EXPECT_EQ(u32(24 + 12), 2u) << "channels of the first frame";
  EXPECT_EQ(u32(24 + 16), uint32_t{KYV_CHANNEL_INTENSITY});
  EXPECT_EQ(u32(24 + 16 + 8), uint32_t{KYV_FORMAT_U8});
  EXPECT_EQ(u32(24 + 16 + 12), 224u * 172u);
  for (size_t f = 0; f < 2; ++f) {
    const size_t at = 24 + f * frameBytes;
    // The checksum covers the frame header, the channel headers and the pixels, everything in the
    // frame but its own four bytes. The 24-byte file header belongs to no checksum.
    EXPECT_EQ(u32(at + frameBytes - 4), bitwiseCrc32(bytes.data() + at, frameBytes - 4))
        << "frame " << f << " ends with the CRC-32 of its bytes";
  }
}

// Checks the oracle itself against the well-known check value of CRC-32. Without this, the layout
// test would show only that two implementations agree, not that they compute the common checksum.
TEST(StreamChecksum, IsTheCommonCrc32) {
  const std::string check = "123456789";
  EXPECT_EQ(bitwiseCrc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()),
            0xCBF43926u);
}

// The first four calls each spoil one argument: path, frame count, mode (the last valid one is 11)
// and rate. The fifth has valid arguments but a folder that does not exist, which must be told
// apart as a file error.
TEST_F(StreamFiles, RecordRefusesBadArguments) {
  EXPECT_EQ(kyvRecordStream(nullptr, 1, 1, 40.0f), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(kyvRecordStream(path_.c_str(), 1, 0, 40.0f), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(kyvRecordStream(path_.c_str(), 12, 1, 40.0f), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(kyvRecordStream(path_.c_str(), 1, 1, 0.0f), KYV_ERR_INVALID_ARGUMENT);
  const std::string noFolder = kyvtest::tempPath("no_such_folder/x.vstr");
  EXPECT_EQ(kyvRecordStream(noFolder.c_str(), 1, 1, 40.0f), KYV_ERR_FILE);
}

// The recorder a caller can stop asks for the stop before each frame and
// ends the file with the frames written.
extern "C" int32_t stopAskedAlready(void) {
  // The answer is yes from the first call on, so the recorder stops before frame 0 and reports
  // zero frames.
  return 1;
}

TEST_F(StreamFiles, RecordUntilAStopKeepsTheFramesWritten) {
  // Starts at -1 so that the 0 expected below can only have been written by the library.
  int32_t recorded = -1;
  EXPECT_EQ(kyvRecordStreamUntil(path_.c_str(), 1, 5, 40.0f, stopAskedAlready, &recorded), KYV_OK);
  EXPECT_EQ(recorded, 0);
  // With a null stop function there is nobody to ask, and all the frames asked for are written. It
  // records to the same path, and the playback below sees frames 0 to 2 of this second recording.
  EXPECT_EQ(kyvRecordStreamUntil(path_.c_str(), 1, 3, 40.0f, nullptr, &recorded), KYV_OK);
  EXPECT_EQ(recorded, 3);
  const auto player = openStream(path_);
  ASSERT_EQ(player->status(), KYV_OK);
  for (uint32_t i = 0; i < 3; ++i) {
    Frame frame;
    ASSERT_EQ(frame.fetch(player->handle()), KYV_OK);
    EXPECT_EQ(frame.get()->frameNumber, i);
  }
}

// One way to spoil a recording and the refusal it must cause. The name becomes part of the test's
// name, so it must be unique in the suite and use only letters, digits and underscores. apply is a
// plain function pointer, so its lambdas cannot capture.
struct Damage {
  const char* name;
  // Changes a good two-frame DistAmp recording.
  void (*apply)(std::vector<uint8_t>&);
  // What the refusal event says after "Stream file NAME: " (null: not checked).
  const char* reason;
};

// Overwrites two bytes in place, low byte first, as the file stores them. The vector must already
// reach past at + 1; nothing here checks or grows it.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The four-byte counterpart, under the same precondition: put32(b, 8, 3) leaves 03 00 00 00 at
// bytes 8 to 11.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Gives the bit pattern a rate has in the header, ready for put32: 40.0f becomes 0x42200000.
// memcpy avoids reading a float through an integer pointer.
uint32_t floatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

// The refusal or warning the library reported at its last open.
std::string openMessage(KYVStatus status) {
  std::string text;
  // Messages about an open carry a null handle, which sets them apart from those of a running
  // device. The last match wins and no match gives an empty string. The log is process-wide, so a
  // test must clear it before the open it wants to ask about. The loop runs over a copy, so events
  // arriving meanwhile cannot disturb it.
  for (const kyvtest::Event& e : kyvtest::EventLog::instance().events()) {
    if (e.handle == nullptr && e.status == status) text = e.message;
  }
  return text;
}

// StreamFiles already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface rather than TestWithParam, which would bring in a second Test base.
class DamagedStream : public StreamFiles, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedStream, IsRefusedWithFileError) {
  ASSERT_EQ(kyvRecordStream(path_.c_str(), 1, 2, 40.0f), KYV_OK);
  std::vector<uint8_t> bytes = readFile(path_);
  GetParam().apply(bytes);
  writeFile(path_, bytes);
  // Cleared after the recording and right before the open, so that the message found below belongs
  // to this open.
  kyvtest::EventLog::instance().clear();
  const auto player = openStream(path_);
  EXPECT_EQ(player->status(), KYV_ERR_FILE);
  // A refused open must leave no handle, which also keeps the OpenDevice destructor from closing
  // anything, and no device counted as open.
  EXPECT_EQ(player->handle(), nullptr);
  EXPECT_EQ(kyvOpenDevices(), 0);
  if (GetParam().reason != nullptr) {
    EXPECT_EQ(openMessage(KYV_ERR_FILE), "Stream file " + path_ + ": " + GetParam().reason);
  }
}

// A two-frame DistAmp recording: the first channel header of the first
// frame starts at 24 + 16, its pixels 16 bytes later; the second frame
// after the first's two channels and checksum.
constexpr size_t kFirstChannel = 40;
// 40 + 16 = 56. The constants below give 77056 bytes for a 224 x 172 channel of 16-bit pixels, and
// 24 + 16 + 2 * (16 + 77056) + 4 = 154188 for the start of the second frame.
constexpr size_t kFirstPixels = kFirstChannel + 16;
constexpr size_t kChannelBytes = 224 * 172 * 2;
constexpr size_t kSecondFrame = 24 + 16 + 2 * (16 + kChannelBytes) + 4;

// The edits do not renew the checksum, so one inside a frame breaks that too. The messages
// expected for channel counts, sizes and formats therefore also require these faults to be
// reported ahead of a checksum mismatch. Offsets 8 to 20 are fields of the file header and 36 is
// the first frame's channel count. The sizes in the texts follow from the edits: 32767 x 172 x 2 =
// 11271848 and 224 x 171 x 2 = 76608, against 77056 held.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedStream,
    ::testing::Values(
        Damage{"Empty", [](std::vector<uint8_t>& b) { b.clear(); }, "the file is empty"},
        Damage{"BadMagic", [](std::vector<uint8_t>& b) { b[7] = '2'; }, nullptr},
        Damage{"OtherVersion", [](std::vector<uint8_t>& b) { put32(b, 8, 3); },
               "stream version 3, this library reads versions 1 and 2"},
        Damage{"NoFrames", [](std::vector<uint8_t>& b) { put32(b, 12, 0); }, nullptr},
        Damage{"FewerFramesThanStored", [](std::vector<uint8_t>& b) { put32(b, 12, 1); },
               "bytes follow the 1 frames it announces"},
        Damage{"ZeroFrameRate", [](std::vector<uint8_t>& b) { put32(b, 16, 0); }, nullptr},
        Damage{"NanFrameRate", [](std::vector<uint8_t>& b) { put32(b, 16, 0x7FC00000u); }, nullptr},
        Damage{"TinyFrameRate", [](std::vector<uint8_t>& b) { put32(b, 16, floatBits(1e-30f)); },
               "its frame rate 1e-30 is not between 0.01 and 1000 frames/s"},
        Damage{"FrameRateAboveTheCamera",
               [](std::vector<uint8_t>& b) { put32(b, 16, floatBits(5000.0f)); },
               "its frame rate 5000 is not between 0.01 and 1000 frames/s"},
        Damage{"UnknownFrameMode", [](std::vector<uint8_t>& b) { put32(b, 20, 12); },
               "its frame mode 12 is not one of 0 to 11"},
        Damage{"HeaderOnly", [](std::vector<uint8_t>& b) { b.resize(24); },
               "truncated after 0 whole frames of the 2 it announces"},
        // One edit from a heap overflow in the device's frame: refused, and
        // said so.
        Damage{"TooManyChannels", [](std::vector<uint8_t>& b) { put32(b, 36, 256); },
               "frame 0 is damaged: it announces 256 channels, at most 255"},
        Damage{"HugeChannelLength",
               [](std::vector<uint8_t>& b) { put32(b, kFirstChannel + 12, 0xFFFFFFF0u); }, nullptr},
        Damage{"LengthBeyondTheFile",
               [](std::vector<uint8_t>& b) { put32(b, kFirstChannel + 12, 60u << 20); }, nullptr},
        Damage{"WidthBeyondItsBytes",
               [](std::vector<uint8_t>& b) { put16(b, kFirstChannel + 4, 32767); },
               "frame 0 is damaged: channel 0: 32767 x 172 pixels of U16 are 11271848 bytes, "
               "it holds 77056"},
        // More bytes than the pixels need is as damaged as fewer.
        Damage{"HeightBelowItsBytes",
               [](std::vector<uint8_t>& b) { put16(b, kFirstChannel + 6, 171); },
               "frame 0 is damaged: channel 0: 224 x 171 pixels of U16 are 76608 bytes, "
               "it holds 77056"},
        Damage{"ZeroHeight", [](std::vector<uint8_t>& b) { put16(b, kFirstChannel + 6, 0); },
               "frame 0 is damaged: channel 0: it has 224 x 0 pixels"},
        Damage{"UnknownFormat", [](std::vector<uint8_t>& b) { put32(b, kFirstChannel + 8, 0x99); },
               "frame 0 is damaged: channel 0: its data format 0x99 is not one the library "
               "knows"},
        Damage{"UnknownFormatInTheSecondChannel",
               [](std::vector<uint8_t>& b) { put32(b, kFirstPixels + kChannelBytes + 8, 0x13); },
               "frame 0 is damaged: channel 1: its data format 0x13 is not one the library "
               "knows"},
        Damage{"NoChannels", [](std::vector<uint8_t>& b) { put32(b, 36, 0); },
               "frame 0 is damaged: it has no channels"},
        Damage{"NoChannelsInTheSecondFrame",
               [](std::vector<uint8_t>& b) { put32(b, kSecondFrame + 12, 0); },
               "frame 1 is damaged: it has no channels"},
        // The first frame is checked whole at the open, so a file that
        // cannot give even one frame is refused there.
        Damage{"FlippedPixelBit", [](std::vector<uint8_t>& b) { b[kFirstPixels + 999] ^= 0x10; },
               "frame 0 is damaged: its checksum does not match its bytes"}),
    [](const ::testing::TestParamInfo<Damage>& row) { return std::string(row.param.name); });

// Opening reads the headers, not the pixels, of the frames after the
// first: a frame whose checksum does not match is found as it is played,
// never handed out, and the whole frames end before it, as in a cut file.
TEST_F(StreamFiles, ALaterDamagedFrameIsFoundAsItIsPlayed) {
  struct Case {
    const char* name;
    size_t at;  // the byte flipped
  };
  // Both flips fall in the second of three frames. The first hits a pixel behind the frame and
  // channel headers; the other turns frame number 1 into 17, which only the checksum can give
  // away.
  for (const Case& c :
       {Case{"pixel", kSecondFrame + 16 + 16 + 999}, Case{"frame number", kSecondFrame}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(kyvRecordStream(path_.c_str(), 1, 3, 40.0f), KYV_OK);
    std::vector<uint8_t> bytes = readFile(path_);
    bytes[c.at] ^= 0x10;
    writeFile(path_, bytes);
    kyvtest::EventLog::instance().clear();
    const auto player = openStream(path_);
    ASSERT_EQ(player->status(), KYV_OK);
    EXPECT_EQ(openMessage(KYV_WARNING), "") << "the damage is not known yet";
    const std::string found = "Stream file " + path_ +
                              ": frame 1 is damaged: its checksum does not match its bytes; "
                              "playing the 1 whole frames before it";
    // The first fetch plays frame 0. The second meets the damage, warns and still succeeds by
    // going back to frame 0. The third and fourth show that the warning is not repeated and that
    // the intact third frame is not played either.
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      Frame frame;
      ASSERT_EQ(frame.fetch(player->handle()), KYV_OK);
      EXPECT_EQ(frame.get()->frameNumber, 0u) << "only the frame before the damage plays";
      const auto* p = static_cast<const uint8_t*>(frame.channel(0).data);
      EXPECT_TRUE(
          std::equal(p, p + kChannelBytes, bytes.begin() + static_cast<long>(kFirstPixels)));
      // The count is read without waiting, so the warning must have been logged by the time the
      // fetch returns.
      EXPECT_EQ(kyvtest::EventLog::instance().count(found), i == 0 ? 0 : 1) << "said once";
    }
  }
}

// The 57 bytes of a header, a frame header and a channel that declares
// 65535 x 65535 pixels and holds one byte.
TEST_F(StreamFiles, AHugeChannelOfOneByteIsRefusedBeforeAnythingIsAllocated) {
  // 24 bytes of file header, 16 of frame header, 16 of channel header and 1 of pixels. Fields not
  // set below, such as the frame number, stay zero.
  std::vector<uint8_t> b(57, 0);
  std::memcpy(b.data(), "KYVSTRM1", 8);
  // Version 1 has no checksums, so none is needed here and the size check alone must refuse the
  // file.
  put32(b, 8, 1);
  put32(b, 12, 1);
  put32(b, 16, floatBits(40.0f));
  put32(b, 20, 8);
  put32(b, 36, 1);  // one channel
  put32(b, 40, KYV_CHANNEL_INTENSITY);
  put16(b, 44, 65535);
  put16(b, 46, 65535);
  put32(b, 48, KYV_FORMAT_U8);
  // The length agrees with the byte stored, so only the dimensions are false. 65535 x 65535 =
  // 4294836225 still fits in 32 bits unsigned but not signed.
  put32(b, 52, 1);
  writeFile(path_, b);
  kyvtest::EventLog::instance().clear();
  EXPECT_EQ(openStream(path_)->status(), KYV_ERR_FILE);
  EXPECT_EQ(openMessage(KYV_ERR_FILE),
            "Stream file " + path_ +
                ": frame 0 is damaged: channel 0: 65535 x 65535 pixels of U8 are 4294836225 "
                "bytes, it holds 1");
}

// A recording that lost its end, or announces more than it holds, but keeps at least one whole
// frame. whole must not be 0, as the test divides by it; a file without a whole frame is refused
// instead, as the HeaderOnly case shows.
struct Cut {
  const char* name;
  void (*apply)(std::vector<uint8_t>&);
  uint32_t whole;  // frames that play
  // The count in the file header after apply has run, so 3 where the edit raises it and 2 where
  // only the tail is cut.
  uint32_t announced;
};

class CutStream : public StreamFiles, public ::testing::WithParamInterface<Cut> {};

// A recording stopped by a crash or a full disk plays what it holds whole,
// and says so.
TEST_P(CutStream, PlaysItsWholeFramesWithAWarning) {
  const Cut& c = GetParam();
  ASSERT_EQ(kyvRecordStream(path_.c_str(), 1, 2, 40.0f), KYV_OK);
  const std::vector<uint8_t> good = readFile(path_);
  std::vector<uint8_t> bytes = good;
  c.apply(bytes);
  writeFile(path_, bytes);
  kyvtest::EventLog::instance().clear();
  const auto player = openStream(path_);
  ASSERT_EQ(player->status(), KYV_OK);
  const std::string n = std::to_string(c.whole);
  // The open succeeds, yet its message is logged with a null handle like a refusal; only the
  // status KYV_WARNING tells them apart.
  EXPECT_EQ(openMessage(KYV_WARNING), "Stream file " + path_ + ": truncated after " + n +
                                          " whole frames of the " + std::to_string(c.announced) +
                                          " it announces; playing the " + n + " whole frames");
  // Enough fetches to go round twice and begin again: 0, 1, 0, 1, 0 for two whole frames, three
  // times frame 0 for one.
  for (uint32_t i = 0; i < 2 * c.whole + 1; ++i) {
    Frame frame;
    ASSERT_EQ(frame.fetch(player->handle()), KYV_OK);
    EXPECT_EQ(frame.get()->frameNumber, i % c.whole) << "loops over the whole frames";
    ASSERT_EQ(frame.get()->channelCount, 2);
    const auto* p = static_cast<const uint8_t*>(frame.channel(1).data);
    // Finds the second channel's pixels, the last in a frame. Frames lie kSecondFrame - 24 =
    // 154164 bytes apart, and the channel starts after the first one's pixels and its own 16-byte
    // header: 77128 for frame 0, 231292 for frame 1.
    const size_t at = (i % c.whole) * (kSecondFrame - 24) + kFirstPixels + 16 + kChannelBytes;
    EXPECT_TRUE(std::equal(p, p + kChannelBytes, good.begin() + static_cast<long>(at)));
  }
}

// The cuts fall in the second frame's checksum, its header and its first channel's pixels. Losing
// one checksum byte is enough for a frame not to count as whole, even with its pixels complete.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutStream,
    ::testing::Values(
        Cut{"MoreFramesAnnouncedThanStored", [](std::vector<uint8_t>& b) { put32(b, 12, 3); }, 2,
            3},
        Cut{"LastByteMissing", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }, 1, 2},
        Cut{"CutInsideTheSecondFrameHeader",
            [](std::vector<uint8_t>& b) { b.resize(kSecondFrame + 7); }, 1, 2},
        Cut{"CutInsideTheSecondFramePixels",
            [](std::vector<uint8_t>& b) { b.resize(kSecondFrame + 16 + 16 + 100); }, 1, 2}),
    [](const ::testing::TestParamInfo<Cut>& row) { return std::string(row.param.name); });

// A version 1 file (no checksums) plays as it always did.
TEST_F(StreamFiles, VersionOneStillPlaysWithoutTheCheck) {
  ASSERT_EQ(kyvRecordStream(path_.c_str(), 1, 2, 40.0f), KYV_OK);
  const std::vector<uint8_t> v2 = readFile(path_);
  // Turns the recording into version 1 by leaving out the four checksum bytes after each frame:
  // first the file header and frame 0, then frame 1. The version field must change with them, as
  // it tells the reader whether to expect checksums.
  std::vector<uint8_t> v1(v2.begin(), v2.begin() + static_cast<long>(kSecondFrame - 4));
  v1.insert(v1.end(), v2.begin() + static_cast<long>(kSecondFrame), v2.end() - 4);
  put32(v1, 8, 1);
  v1[kFirstPixels + 999] ^= 0x10;  // unnoticed without a checksum
  writeFile(path_, v1);
  const auto player = openStream(path_);
  ASSERT_EQ(player->status(), KYV_OK);
  for (uint32_t i = 0; i < 2; ++i) {
    Frame frame;
    ASSERT_EQ(frame.fetch(player->handle()), KYV_OK);
    EXPECT_EQ(frame.get()->frameNumber, i);
    const auto* p = static_cast<const uint8_t*>(frame.channel(0).data);
    // Without checksums the frames lie 154160 bytes apart, the 24-byte file header and 4 checksum
    // bytes taken off kSecondFrame. Frame 1's pixels start at 154216. Comparing with v1 means the
    // flipped bit must be played as stored.
    const size_t at = i * (kSecondFrame - 28) + kFirstPixels;
    EXPECT_TRUE(std::equal(p, p + kChannelBytes, v1.begin() + static_cast<long>(at)));
  }
}

TEST_F(StreamFiles, AFolderIsRefusedAsAFolder) {
  const std::string folder = kyvtest::tempPath("stream_folder.vstr");
  // This also succeeds if the folder already exists. The fixture's path_ is not used here, so
  // TearDown leaves the folder in place.
  std::filesystem::create_directories(folder);
  kyvtest::EventLog::instance().clear();
  EXPECT_EQ(openStream(folder)->status(), KYV_ERR_FILE);
  EXPECT_EQ(openMessage(KYV_ERR_FILE), "Stream file " + folder + ": it is a folder, not a file");
}

#if !defined(_WIN32)
// Opening a pipe would wait for a writer for ever.
TEST_F(StreamFiles, APipeIsRefusedAtOnce) {
  // Asserted, because without the pipe the open would fail for a missing file and test something
  // else. Nothing ever opens the writing end.
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  kyvtest::EventLog::instance().clear();
  EXPECT_EQ(openStream(path_)->status(), KYV_ERR_FILE);
  EXPECT_EQ(openMessage(KYV_ERR_FILE),
            "Stream file " + path_ + ": it is not a regular file (a pipe, a device or a socket)");
}
#endif

// The recorder keeps the player's limits of 0.01 to 1000 frames/s, so it cannot write a file that
// would be refused for its rate. 1e-30 is above zero and would pass a mere check for positive
// rates.
TEST_F(StreamFiles, RecordRefusesRatesAStreamCannotHold) {
  EXPECT_EQ(kyvRecordStream(path_.c_str(), 1, 1, 1e-30f), KYV_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(kyvRecordStream(path_.c_str(), 1, 1, 1001.0f), KYV_ERR_INVALID_ARGUMENT);
}

// Only the status is checked, not the message. The temporary path lives until the whole expression
// ends, so it outlasts the open.
TEST_F(StreamFiles, MissingFileIsAFileError) {
  EXPECT_EQ(openStream(kyvtest::tempPath("does_not_exist.vstr"))->status(), KYV_ERR_FILE);
}

}  // namespace
