// The five grab entries as the host calls them, through the loaded module,
// with frames scripted channel by channel in the device-library stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "acq_host.h"
#include "halcon_control.h"
#include "kyvant_control.h"
#include "live_counts.h"
#include "open_camera.h"
#include "print_switch.h"

namespace {

// Compared character by character with the file name of traced host calls. The doubled backslashes
// are C++ escapes, so the text holds single ones.
constexpr char kSourceFile[] = "..\\src\\hAcqKyvant_v13.0.1";

// Byte i is seed + 13 * i + (i >> 8), cut to 8 bits. Since 13 is odd, 256 bytes in a row are all
// different, and the last term shifts each further run of 256, so a copy that starts at the wrong
// offset shows up. With seed 1 the bytes begin 1, 14, 27, and byte 256 is 2, not 1 again.
std::vector<uint8_t> pattern(size_t bytes, uint8_t seed) {
  std::vector<uint8_t> data(bytes);
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(seed + 13 * i + (i >> 8));
  return data;
}

// A channel of a scripted frame with the bytes it delivers; the declared
// length is the byte count unless a test says otherwise.
struct Channel {
  uint32_t format;
  uint16_t width;
  uint16_t height;
  std::vector<uint8_t> bytes;
  // Signed and kept apart from bytes.size(), so that a test can declare too much, too little or a
  // negative length.
  int32_t declared;
  // Last and with a default, so that channel() can leave it out of its braces.
  bool nullData = false;
};

// Width and height are not checked against the byte count; the caller keeps them in step. A 16 x 4
// channel of two bytes a pixel, for example, needs 128 bytes.
Channel channel(uint32_t format, uint16_t width, uint16_t height, size_t bytes, uint8_t seed) {
  return {format, width, height, pattern(bytes, seed), static_cast<int32_t>(bytes)};
}

// The script holds pointers into the channels' own byte vectors. Several tests pass a temporary
// list, so those pointers are good only until the push returns.
void pushFrame(const std::vector<Channel>& channels) {
  std::vector<KyvScriptChannel> script;
  for (const Channel& c : channels) {
    // An empty vector's data() may or may not be null, so the null is passed explicitly. The
    // declared length still goes along unchanged, which is how a channel can claim bytes while
    // having no data.
    const bool none = c.nullData || c.bytes.empty();
    script.push_back({c.format, c.width, c.height, none ? nullptr : c.bytes.data(),
                      none ? 0u : static_cast<uint32_t>(c.bytes.size()), c.declared});
  }
  kyvPushFrame(nullptr, script.data(), static_cast<int32_t>(script.size()));
}

// Gives a copy, so the result stays usable after the image is released; the image itself must
// still be live here.
std::vector<uint8_t> pixelsOf(const HostImage& image) {
  const int64_t bytes = hsImageBytes(&image);
  // A negative size would make an invalid range below; an empty vector fails the caller's
  // comparison instead.
  if (bytes < 0) return {};
  const auto* at = static_cast<const uint8_t*>(image.pixel);
  return std::vector<uint8_t>(at, at + bytes);
}

// Repeats the top bits in the low ones so that the full range is reached: 31 becomes 248 | 7 =
// 255, 16 becomes 128 | 4 = 132, and 0 stays 0. A plain shift would stop at 248.
uint8_t widen5(unsigned f) {
  return static_cast<uint8_t>((f << 3) | (f >> 2));
}
// The same for six bits, where only two low bits are left to fill: 63 becomes 252 | 3 = 255 and 32
// becomes 128 | 2 = 130.
uint8_t widen6(unsigned f) {
  return static_cast<uint8_t>((f << 2) | (f >> 4));
}

// The planes of 5-6-5 bytes, by the widening rule.
std::vector<std::vector<uint8_t>> planes565(const std::vector<uint8_t>& bytes, size_t pixels) {
  std::vector<std::vector<uint8_t>> planes(3, std::vector<uint8_t>(pixels, 0));
  // A pixel counts only when both its bytes are there; the rest keep the zero they were created
  // with. With 201 bytes the loop ends at i = 100, because 201 < 201 is false, and the odd byte is
  // dropped.
  for (size_t i = 0; i < pixels && 2 * i + 1 < bytes.size(); ++i) {
    // Low byte first. The bytes 0x00 0xF8 make 0xF800, which gives 0, 0 and 255 in planes 0, 1 and
    // 2.
    const unsigned v = bytes[2 * i] | (bytes[2 * i + 1] << 8);
    planes[0][i] = widen5(v & 0x1F);
    planes[1][i] = widen6((v >> 5) & 0x3F);
    // Needs no mask: v has 16 bits, so at most 31 is left after the shift.
    planes[2][i] = widen5(v >> 11);
  }
  return planes;
}

// Plane p takes byte p of each three, with no reordering. As with 5-6-5, a pixel that lacks a byte
// is left at zero in all three planes: 233 bytes fill 77 pixels, and the two bytes left over are
// ignored.
std::vector<std::vector<uint8_t>> planes888(const std::vector<uint8_t>& bytes, size_t pixels) {
  std::vector<std::vector<uint8_t>> planes(3, std::vector<uint8_t>(pixels, 0));
  for (size_t i = 0; i < pixels && 3 * i + 2 < bytes.size(); ++i) {
    for (size_t p = 0; p < 3; ++p) planes[p][i] = bytes[3 * i + p];
  }
  return planes;
}

// Sums the calls of all the library's functions, so two equal readings show that no function at
// all was called in between.
int64_t deviceCalls() {
  int64_t total = 0;
  for (int32_t f = 0; f < KYV_FN_COUNT; ++f) total += kyvCallCount(f);
  return total;
}

class Grab : public OpenCamera {
 protected:
  void TearDown() override {
    // The frame count is read after the base teardown, so it also covers whatever that does. A
    // test that leaves a frame out fails here even if it checks nothing itself.
    OpenCamera::TearDown();
    EXPECT_EQ(kyvLiveFrames(), 0) << "a frame was not given back";
  }

  // The mixed frame: 8-bit, 5-6-5 colour, signed 16-bit.
  std::vector<Channel> mixedFrame() const {
    // All three channels have 16 * 4 = 64 pixels, at one, two and two bytes each. The different
    // seeds make swapped channels visible, above all the two that are 128 bytes long.
    return {channel(0x11, 16, 4, 64, 1), channel(0x42, 16, 4, 128, 2),
            channel(0x22, 16, 4, 128, 3)};
  }

  // The five images the mixed frame gives, in order.
  void expectMixedImages(const std::vector<Channel>& frame, const std::vector<HostImage>& images) {
    // A failed assertion leaves only this helper, not the test that called it. It must stop here,
    // since the lines below index five images.
    ASSERT_EQ(images.size(), 5u);
    const int32_t types[5] = {1, 1, 1, 1, 512};
    for (size_t i = 0; i < 5; ++i) {
      SCOPED_TRACE("image " + std::to_string(i));
      EXPECT_EQ(images[i].kind, types[i]);
      EXPECT_EQ(images[i].width, 16);
      EXPECT_EQ(images[i].height, 4);
    }
    EXPECT_EQ(images[4].bitsPerPixel, 16);
    EXPECT_EQ(pixelsOf(images[0]), frame[0].bytes);
    // The colour channel becomes images 1 to 3, one for each plane, which moves the 16-bit channel
    // to image 4.
    const auto planes = planes565(frame[1].bytes, 64);
    for (size_t p = 0; p < 3; ++p) EXPECT_EQ(pixelsOf(images[1 + p]), planes[p]) << "plane " << p;
    EXPECT_EQ(pixelsOf(images[4]), frame[2].bytes);
  }
};

TEST_F(Grab, MixedFrameFillsFiveImagesAndGivesTheFrameBack) {
  const auto frame = mixedFrame();
  pushFrame(frame);
  std::vector<HostImage> images;
  ASSERT_EQ(acq::grab(module, instance, &images), H_MSG_OK);
  expectMixedImages(frame, images);
  EXPECT_EQ(kyvCallCount(KYV_FN_FREE_FRAME), 1);
  EXPECT_EQ(kyvLastFrameTimeout(), 2000u) << "the context's grab timeout";
  EXPECT_EQ(hsCallCount(HS_FN_ACCESS_GL_VAR), 1);
  EXPECT_EQ(hsLastGlVarId(), 64);
  EXPECT_EQ(hsLastGlVarMode(), 0);
  // After a successful grab the images belong to the caller, so the test has to release them.
  acq::releaseImages(&images);
}

TEST_F(Grab, GrabDataGroupsTheMixedFrameByChannel) {
  const auto frame = mixedFrame();
  pushFrame(frame);
  acq::GrabData data;
  ASSERT_EQ(acq::grabData(module, instance, &data), H_MSG_OK);
  // Counts the channels converted, not the images: the three entries 1, 3 and 1 add up to the five
  // images checked below.
  EXPECT_EQ(data.numImage, 3);
  EXPECT_EQ(data.numChannel, (std::vector<int32_t>{1, 3, 1}));
  expectMixedImages(frame, data.images);
  // Zero shows that the output was written: the failed fetches further down expect -1 where
  // nothing was.
  EXPECT_EQ(data.trailing[0], 0);
  EXPECT_EQ(data.trailing[1], 0);
  EXPECT_EQ(data.trailing[2], 0);
  EXPECT_TRUE(data.untouchedArrays);
  EXPECT_EQ(kyvCallCount(KYV_FN_FREE_FRAME), 1);
  acq::releaseImages(&data.images);
  // Both arrays of the grab must be gone again by now, not only the images.
  EXPECT_EQ(test_support::newLiveBlocks(), 0);
}

// An unsupported channel between two supported ones takes no position.
TEST_F(Grab, UnsupportedChannelIsSkippedInBothEntries) {
  const std::vector<Channel> frame = {channel(0x11, 8, 8, 64, 1), channel(0x13, 8, 8, 64, 2),
                                      channel(0x11, 8, 8, 64, 3)};
  pushFrame(frame);
  std::vector<HostImage> images;
  ASSERT_EQ(acq::grab(module, instance, &images), H_MSG_OK);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(pixelsOf(images[0]), frame[0].bytes);
  EXPECT_EQ(pixelsOf(images[1]), frame[2].bytes);
  // The message gives the format in decimal: 0x13 is 19.
  EXPECT_STREQ(hsLastMessage(), "The data format 19 is not supported");
  acq::releaseImages(&images);

  // Drops the first grab's message, so that the count of 1 below belongs to the data entry alone.
  hsClearMessages();
  pushFrame(frame);
  acq::GrabData data;
  ASSERT_EQ(acq::grabData(module, instance, &data), H_MSG_OK);
  EXPECT_EQ(data.numImage, 2);
  EXPECT_EQ(data.numChannel, (std::vector<int32_t>{1, 1}));
  ASSERT_EQ(data.images.size(), 2u);
  EXPECT_EQ(pixelsOf(data.images[1]), frame[2].bytes);
  ASSERT_EQ(hsMessageCount(), 1);
  EXPECT_STREQ(hsMessage(0), "The data format 19 is not supported");
  acq::releaseImages(&data.images);
}

// Frames the interface allows though no camera gives them: a channel array
// that is null while the count says otherwise, and a null entry among the
// channels. Neither is read; the channels that are there keep their order.
struct NullChannelCase {
  const char* name;
  bool noArray;            // the channel array null, the count 3
  std::vector<int> kinds;  // the image kinds expected, in order
};

class NullChannels : public Grab, public ::testing::WithParamInterface<NullChannelCase> {
 protected:
  void push() {
    if (GetParam().noArray) {
      kyvPushFrameWithoutChannelArray(nullptr, 3);
      return;
    }
    pushFrame({channel(0x11, 8, 8, 64, 1), Channel{KYV_SCRIPT_NULL_CHANNEL, 8, 8, {}, 0},
               channel(0x22, 8, 8, 128, 3)});
  }
};

TEST_P(NullChannels, AreSkippedInBothEntries) {
  const NullChannelCase& c = GetParam();
  push();
  std::vector<HostImage> images;
  int32_t count = -1;
  ASSERT_EQ(acq::grab(module, instance, &images, &count), H_MSG_OK);
  EXPECT_EQ(count, static_cast<int32_t>(c.kinds.size()));
  ASSERT_EQ(images.size(), c.kinds.size());
  for (size_t i = 0; i < images.size(); ++i) EXPECT_EQ(images[i].kind, c.kinds[i]) << i;
  acq::releaseImages(&images);

  push();
  acq::GrabData data;
  ASSERT_EQ(acq::grabData(module, instance, &data), H_MSG_OK);
  EXPECT_EQ(data.numImage, static_cast<int32_t>(c.kinds.size()));
  EXPECT_EQ(data.numChannel, std::vector<int32_t>(c.kinds.size(), 1));
  ASSERT_EQ(data.images.size(), c.kinds.size());
  for (size_t i = 0; i < data.images.size(); ++i) EXPECT_EQ(data.images[i].kind, c.kinds[i]) << i;
  acq::releaseImages(&data.images);
  EXPECT_EQ(kyvCallCount(KYV_FN_FREE_FRAME), 2);
  EXPECT_EQ(test_support::newLiveImages(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, NullChannels,
    ::testing::Values(NullChannelCase{"ChannelArrayNullWithACount", true, {}},
                      NullChannelCase{
                          "NullEntryAmongTheChannels", false, {H_IMAGE_BYTE, H_IMAGE_INT2}}),
    [](const ::testing::TestParamInfo<NullChannelCase>& row) { return row.param.name; });

TEST_F(Grab, FrameWithoutChannels) {
  pushFrame({});
  std::vector<HostImage> images;
  EXPECT_EQ(acq::grab(module, instance, &images), H_MSG_OK);
  EXPECT_TRUE(images.empty());

  pushFrame({});
  // Read after the first grab, so the difference covers the data entry only.
  const int64_t allocations = hsCallCount(HS_FN_XALLOC_LOCAL);
  acq::GrabData data;
  EXPECT_EQ(acq::grabData(module, instance, &data), H_MSG_OK);
  EXPECT_EQ(data.numImage, 0);
  EXPECT_TRUE(data.numChannel.empty());
  EXPECT_EQ(hsCallCount(HS_FN_XALLOC_LOCAL) - allocations, 2) << "both arrays, for no entries";
  EXPECT_EQ(data.trailing[0], 0);
  EXPECT_EQ(data.trailing[1], 0);
  EXPECT_EQ(data.trailing[2], 0);
  // A frame with nothing in it is still a frame and has to be given back, once for each entry.
  EXPECT_EQ(kyvCallCount(KYV_FN_FREE_FRAME), 2);
}

// A fetch the library refuses: reported with the library's text, printed
// only while the host allows it; nothing is written, freed or created.
enum class Entry { kGrab, kGrabData };

struct FetchFailCase {
  const char* name;
  Entry entry;
  KYVStatus status;
  Herror code;
};

const FetchFailCase kFetchFailures[] = {
    {"GrabTimesOut", Entry::kGrab, KYV_ERR_TIMEOUT, H_ERR_FG_TIMEOUT},
    {"GrabNotConnected", Entry::kGrab, KYV_ERR_NOT_CONNECTED, H_ERR_FG_NOT_CONNECTED},
    {"GrabDataTimesOut", Entry::kGrabData, KYV_ERR_TIMEOUT, H_ERR_FG_TIMEOUT},
    {"GrabDataNotConnected", Entry::kGrabData, KYV_ERR_NOT_CONNECTED, H_ERR_FG_NOT_CONNECTED},
};

// Runs each row of the table with both printing settings. Inheriting from Grab adds the check at
// teardown that no frame is outstanding.
class FailedFetch
    : public Grab,
      public ::testing::WithParamInterface<std::tuple<FetchFailCase, test_support::Printing>> {};

TEST_P(FailedFetch, ReportsAndFreesNothing) {
  const auto& [c, printing] = GetParam();
  test_support::setPrinting(printing);
  // The second argument tells whether a frame comes with the status; 0 means none.
  kyvPushFrameStatus(c.status, 0);
  if (c.entry == Entry::kGrab) {
    std::vector<HostImage> images;
    EXPECT_EQ(acq::grab(module, instance, &images), c.code);
    EXPECT_TRUE(images.empty());
  } else {
    acq::GrabData data;
    EXPECT_EQ(acq::grabData(module, instance, &data), c.code);
    // Both outputs still hold -1, so the entry returned before it wrote anything.
    EXPECT_EQ(data.numImage, -1) << "no output written";
    EXPECT_EQ(data.trailing[0], -1);
  }
  EXPECT_EQ(kyvCallCount(KYV_FN_FREE_FRAME), 0);
  // The host's variable is read only once a frame has been fetched, so a failed fetch must not get
  // that far.
  EXPECT_EQ(hsCallCount(HS_FN_ACCESS_GL_VAR), 0);
  EXPECT_EQ(test_support::newLiveImages(), 0);
  test_support::expectPrinted(
      printing, std::string("KYVgetFrame() returned an error: ") + kyvStatusText(c.status));
}

INSTANTIATE_TEST_SUITE_P(Statuses, FailedFetch,
                         ::testing::Combine(::testing::ValuesIn(kFetchFailures),
                                            test_support::bothPrintings()),
                         test_support::RowAndPrintingName());

// A library may write its variable before it fails: what a failed fetch
// left there was never handed out, so it is not given back.
TEST_F(Grab, AFailedFetchsLeftoverPointerIsNotReleased) {
  kyvLeavePointerOnFailure(1);
  kyvPushFrameStatus(KYV_ERR_TIMEOUT, 0);
  std::vector<HostImage> images;
  EXPECT_EQ(acq::grab(module, instance, &images), H_ERR_FG_TIMEOUT);
  kyvPushFrameStatus(KYV_ERR_NOT_CONNECTED, 0);
  acq::GrabData data;
  EXPECT_EQ(acq::grabData(module, instance, &data), H_ERR_FG_NOT_CONNECTED);
  // One count covers both entries: neither may try to release the leftover pointer, and the next
  // line shows that the library had no release to turn down.
  EXPECT_EQ(kyvCallCount(KYV_FN_FREE_FRAME), 0);
  EXPECT_EQ(kyvRefusedReleases(), 0);
  EXPECT_EQ(test_support::newLiveImages(), 0);
}

// Statuses 1 and 2 complete with a warning: a frame handed out with them is
// converted and given back; without a frame the counts are 0.
TEST_F(Grab, WarningStatusesCountAsSuccess) {
  for (KYVStatus status : {KYV_WARNING, KYV_PARTIAL}) {
    SCOPED_TRACE(status);
    const auto frame = mixedFrame();
    pushFrame(frame);
    kyvPushFrameStatus(status, 1);
    std::vector<HostImage> images;
    ASSERT_EQ(acq::grab(module, instance, &images), H_MSG_OK);
    expectMixedImages(frame, images);
    acq::releaseImages(&images);

    // The host hands the count over poisoned: a frameless grab writes 0.
    kyvPushFrameStatus(status, 0);
    int32_t count = -1;
    EXPECT_EQ(acq::grab(module, instance, &images, &count), H_MSG_OK);
    EXPECT_TRUE(images.empty());
    EXPECT_EQ(count, 0);

    kyvPushFrameStatus(status, 0);
    acq::GrabData data;
    EXPECT_EQ(acq::grabData(module, instance, &data), H_MSG_OK);
    EXPECT_EQ(data.numImage, 0);
    EXPECT_EQ(data.trailing[0], 0);
    EXPECT_EQ(data.trailing[1], 0);
    EXPECT_EQ(data.trailing[2], 0);
  }
  EXPECT_EQ(kyvCallCount(KYV_FN_FREE_FRAME), 2);
  EXPECT_EQ(test_support::newLiveImages(), 0);
}

TEST_F(Grab, FailingSecondPlaneStillGivesTheFrameBack) {
  pushFrame({channel(0x42, 8, 8, 128, 4)});
  // The colour channel creates one image for each plane, so the second creation is its second
  // plane. The first plane already exists at that point and has to be removed again.
  hsFailNthCall(HS_FN_NEW_IMAGE, 2, H_ERR_OUT_OF_MEMORY);
  std::vector<HostImage> images;
  EXPECT_EQ(acq::grab(module, instance, &images), H_ERR_OUT_OF_MEMORY);
  EXPECT_TRUE(images.empty()) << "the channel counts as not converted";
  EXPECT_EQ(kyvCallCount(KYV_FN_FREE_FRAME), 1);
  EXPECT_EQ(hsCallCount(HS_FN_NEW_IMAGE), 2) << "the third plane is not created";

  pushFrame({channel(0x11, 8, 8, 64, 1), channel(0x43, 8, 8, 192, 4)});
  // Counted afresh from this call: creation 1 is the 8-bit image, 2 and 3 are the first two colour
  // planes.
  hsFailNthCall(HS_FN_NEW_IMAGE, 3, H_ERR_OUT_OF_MEMORY);
  acq::GrabData data;
  EXPECT_EQ(acq::grabData(module, instance, &data), H_ERR_OUT_OF_MEMORY);
  EXPECT_EQ(kyvCallCount(KYV_FN_FREE_FRAME), 2);
  // The test releases nothing itself, so the finished 8-bit image and the first colour plane must
  // both be gone after the failed data grab.
  EXPECT_EQ(test_support::newLiveImages(), 0);
  EXPECT_EQ(test_support::newLiveBlocks(), 0);
}

// The count output holds the images of the channels completed before the
// failing one.
TEST_F(Grab, CountKeepsTheChannelsBeforeAFailure) {
  pushFrame({channel(0x11, 8, 8, 64, 1), channel(0x43, 8, 8, 192, 2)});
  // Creation 1 completes the 8-bit channel; creation 3 fails in the middle of the colour channel.
  // The count therefore stays at 1, and the plane made by creation 2 is not reported.
  hsFailNthCall(HS_FN_NEW_IMAGE, 3, H_ERR_OUT_OF_MEMORY);
  std::vector<HostImage> images;
  EXPECT_EQ(acq::grab(module, instance, &images), H_ERR_OUT_OF_MEMORY);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].kind, H_IMAGE_BYTE);
  acq::releaseImages(&images);
}

struct HostCallFailure {
  const char* name;
  int32_t function;
  // Which call of the function fails, counted from the moment the failure is set up, so the same
  // number works again in each round of the test.
  int32_t nth;
  bool grabData;
  // The text that the host's error processing must receive, compared to the letter.
  const char* callText;
};

class HostCallFailures : public Grab, public ::testing::WithParamInterface<HostCallFailure> {};

// A failing host call goes through the host's error processing, which
// decides the result, and the frame is still given back.
TEST_P(HostCallFailures, HostDecidesAndTheFrameIsGivenBack) {
  const HostCallFailure& c = GetParam();
  constexpr Herror kCode = 4321;
  // Covers the three kinds of answer: 0 and H_MSG_OK leave the call's own code 4321 as the result,
  // while another code, 5555, replaces it.
  for (Herror processed : {Herror{0}, Herror{H_MSG_OK}, Herror{5555}}) {
    SCOPED_TRACE(processed);
    hsSetProcessErrResult(processed);
    const int64_t before = hsProcessErrCount();
    pushFrame(mixedFrame());
    hsFailNthCall(c.function, c.nth, kCode);
    Herror result = H_MSG_OK;
    if (c.grabData) {
      acq::GrabData data;
      result = acq::grabData(module, instance, &data);
    } else {
      std::vector<HostImage> images;
      result = acq::grab(module, instance, &images);
    }
    EXPECT_EQ(result, processed == 5555 ? 5555 : kCode);
    // Counted as a difference because the rounds share one counter. One failure must be processed
    // exactly once.
    EXPECT_EQ(hsProcessErrCount() - before, 1);
    EXPECT_EQ(hsLastProcessErrCode(), kCode);
    EXPECT_STREQ(hsLastProcessErrCall(), c.callText);
    // Checked inside the loop, so that a frame or image left by one round is not blamed on the
    // next.
    EXPECT_EQ(kyvLiveFrames(), 0);
    EXPECT_EQ(test_support::newLiveImages(), 0);
  }
}

// The count array is allocated before the image array, hence 1 and 2 for the two allocation rows.
// Only the data entry has these arrays, so both rows set grabData.
INSTANTIATE_TEST_SUITE_P(
    Calls, HostCallFailures,
    ::testing::Values(
        HostCallFailure{"GrabGlobalVariable", HS_FN_ACCESS_GL_VAR, 1, false,
                        "HAccessGlVar(proc_id, 64, 0, nullptr, 0.0, nullptr, nullptr, 0)"},
        HostCallFailure{"GrabDataGlobalVariable", HS_FN_ACCESS_GL_VAR, 1, true,
                        "HAccessGlVar(proc_id, 64, 0, nullptr, 0.0, nullptr, nullptr, 0)"},
        HostCallFailure{"CountArray", HS_FN_XALLOC_LOCAL, 1, true,
                        "HXAllocLocal(proc_id, countBytes, kSourceFile, __LINE__, &countBlock)"},
        HostCallFailure{"ImageArray", HS_FN_XALLOC_LOCAL, 2, true,
                        "HXAllocLocal(proc_id, imageBytes, kSourceFile, __LINE__, &imageBlock)"}),
    [](const ::testing::TestParamInfo<HostCallFailure>& row) { return row.param.name; });

struct NullBlock {
  const char* name;
  int32_t nth;  // the local allocation answered 2 without a block
  bool async;
};

class NullBlocks : public Grab, public ::testing::WithParamInterface<NullBlock> {};

// Either array of a grab data answered 2 but left null: nothing is written
// through it, the grab ends with 5302 and every frame and image goes back.
TEST_P(NullBlocks, EndTheGrabWith5302) {
  const NullBlock& c = GetParam();
  pushFrame(mixedFrame());
  const int64_t blocksBefore = hsLiveBlocks();
  // Makes the allocation report success but hand out no block. Testing the result code alone would
  // not notice, so the entry has to look at the pointer too.
  hsFailNthCall(HS_FN_XALLOC_LOCAL, c.nth, H_MSG_OK);
  acq::GrabData data;
  const Herror result = c.async ? acq::grabDataAsync(module, instance, 0.0, &data)
                                : acq::grabData(module, instance, &data);
  EXPECT_EQ(result, H_ERR_FG_DEVICE);
  EXPECT_TRUE(data.images.empty());
  // The host call did not report an error, so there is nothing for the host to process or print;
  // the code comes from the module alone.
  EXPECT_EQ(hsProcessErrCount(), 0);
  EXPECT_EQ(hsMessageCount(), 0);
  EXPECT_EQ(kyvLiveFrames(), 0);
  EXPECT_EQ(test_support::newLiveImages(), 0);
  EXPECT_EQ(hsLiveBlocks(), blocksBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Arrays, NullBlocks,
    ::testing::Values(NullBlock{"CountArray", 1, false}, NullBlock{"ImageArray", 2, false},
                      NullBlock{"CountArrayAsync", 1, true}, NullBlock{"ImageArrayAsync", 2, true}),
    [](const ::testing::TestParamInfo<NullBlock>& row) { return row.param.name; });

// With the host's call tracing on, the three traced calls of a grab data are
// announced with the module's source name and their own lines.
TEST_F(Grab, TracedCallsCarryTheSourceName) {
  // Has to be on before the grab, since the calls are announced as they are made.
  hsSetSpySwitch(1);
  pushFrame(mixedFrame());
  acq::GrabData data;
  ASSERT_EQ(acq::grabData(module, instance, &data), H_MSG_OK);
  ASSERT_EQ(hsTraceCount(), 3);
  EXPECT_STREQ(hsTraceText(0), "HAccessGlVar(proc_id, 64, 0, nullptr, 0.0, nullptr, nullptr, 0)");
  // rfind with position 0 can match only at the start, so this is a test for the prefix.
  EXPECT_EQ(std::string(hsTraceText(1)).rfind("HXAllocLocal(", 0), 0u);
  EXPECT_EQ(std::string(hsTraceText(2)).rfind("HXAllocLocal(", 0), 0u);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_STREQ(hsTraceFile(i), kSourceFile);
    EXPECT_GT(hsTraceLine(i), 0);
  }
  // Both allocations are traced with the same prefix; different line numbers show that they are
  // two separate calls.
  EXPECT_NE(hsTraceLine(1), hsTraceLine(2));
  acq::releaseImages(&data.images);
}

TEST_F(Grab, AsyncEntriesGrabAtTheCall) {
  const int64_t before = deviceCalls();
  EXPECT_EQ(acq::grabStartAsync(module, instance, 123.0), H_MSG_OK);
  EXPECT_EQ(deviceCalls(), before) << "starting an asynchronous grab asks the library nothing";

  // A negative, a zero and a long delay must all give the same result as the plain entries.
  for (double maxDelay : {-1.0, 0.0, 5000.0}) {
    SCOPED_TRACE(maxDelay);
    const auto frame = mixedFrame();
    pushFrame(frame);
    std::vector<HostImage> images;
    ASSERT_EQ(acq::grabAsync(module, instance, maxDelay, &images), H_MSG_OK);
    expectMixedImages(frame, images);
    acq::releaseImages(&images);

    pushFrame(frame);
    acq::GrabData data;
    ASSERT_EQ(acq::grabDataAsync(module, instance, maxDelay, &data), H_MSG_OK);
    EXPECT_EQ(data.numImage, 3);
    EXPECT_EQ(data.numChannel, (std::vector<int32_t>{1, 3, 1}));
    expectMixedImages(frame, data.images);
    EXPECT_EQ(data.trailing[2], 0);
    acq::releaseImages(&data.images);
  }
  // Three delays with two grabs each.
  EXPECT_EQ(kyvCallCount(KYV_FN_FREE_FRAME), 6);

  kyvPushFrameStatus(KYV_ERR_TIMEOUT, 0);
  std::vector<HostImage> images;
  // A failed fetch gives the same code here as in the plain entry.
  EXPECT_EQ(acq::grabAsync(module, instance, 0.0, &images), H_ERR_FG_TIMEOUT);
}

// Channels whose declared length does not match their image: the copy and
// the conversions stay inside both the delivered bytes and the image
// buffers, and what the channel does not cover is zero. Image sizes are
// whole multiples of 64 bytes, so the host's buffers end exactly where the
// image does and a sanitizer sees any write past it.
struct LengthCase {
  const char* name;
  uint32_t format;
  size_t bytesPerImagePixel;   // of the host image (1 for the colour planes)
  size_t sourceBytesPerPixel;  // of the channel's bytes
  int64_t delivered;           // bytes the library holds; -1: null data
  int32_t declared;
};

class DeclaredLengths : public Grab, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(DeclaredLengths, StayInsideAndZeroTheRest) {
  const LengthCase& c = GetParam();
  constexpr uint16_t kWidth = 32;
  constexpr uint16_t kHeight = 6;
  constexpr size_t kPixels = size_t{kWidth} * kHeight;
  // A delivered count of -1 gives an empty pattern and sets nullData, while the declared length
  // goes in as the row has it.
  Channel ch{c.format,   kWidth,
             kHeight,    pattern(c.delivered < 0 ? 0 : static_cast<size_t>(c.delivered), 9),
             c.declared, c.delivered < 0};
  pushFrame({ch});
  std::vector<HostImage> images;
  ASSERT_EQ(acq::grab(module, instance, &images), H_MSG_OK);
  // What the module may use: the declared bytes, never more than delivered.
  const size_t usable = c.declared <= 0 || c.delivered < 0
                            ? 0
                            : std::min(static_cast<size_t>(c.declared), ch.bytes.size());
  const std::vector<uint8_t> used(ch.bytes.begin(),
                                  ch.bytes.begin() + static_cast<std::ptrdiff_t>(usable));
  // The two colour formats give three byte planes and are checked by decoding; the others give one
  // image that must equal the channel's bytes, cut or padded with zeros to the image size.
  if (c.format == 0x42 || c.format == 0x43) {
    ASSERT_EQ(images.size(), 3u);
    const auto planes = c.format == 0x42 ? planes565(used, kPixels) : planes888(used, kPixels);
    for (size_t p = 0; p < 3; ++p) EXPECT_EQ(pixelsOf(images[p]), planes[p]) << "plane " << p;
  } else {
    ASSERT_EQ(images.size(), 1u);
    std::vector<uint8_t> expected(kPixels * c.bytesPerImagePixel, 0);
    // Limited at both ends: 584 usable bytes fill a 384-byte image and the rest is ignored, while
    // 307 leave its last 77 bytes at zero.
    std::copy_n(used.begin(), std::min(used.size(), expected.size()), expected.begin());
    EXPECT_EQ(pixelsOf(images[0]), expected);
  }
  // Apart from the decoding rules: every pixel past those the usable bytes
  // reach is zero, in every image and plane.
  const size_t reached =
      std::min((usable + c.sourceBytesPerPixel - 1) / c.sourceBytesPerPixel, kPixels);
  for (size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i));
    const std::vector<uint8_t> pixels = pixelsOf(images[i]);
    // Must stop the test on a mismatch, because the tail iterator below would otherwise point
    // outside the vector.
    ASSERT_EQ(pixels.size(), kPixels * c.bytesPerImagePixel);
    const auto tail = pixels.begin() + static_cast<std::ptrdiff_t>(reached * c.bytesPerImagePixel);
    EXPECT_EQ(std::count(tail, pixels.end(), uint8_t{0}), pixels.end() - tail);
  }
  acq::releaseImages(&images);
}

// The 192 pixels of the test's 32 x 6 image; the two have to be changed together. Being constexpr,
// it lets the rows below put size_t sums into signed fields inside braces, which is allowed only
// for constants that fit.
constexpr size_t kImage = 32 * 6;

// Delivered and declared lengths agree except in the rows with a negative length or null data, so
// the longer and shorter rows test the image's limit, not a false declaration.
INSTANTIATE_TEST_SUITE_P(
    Guards, DeclaredLengths,
    ::testing::Values(
        LengthCase{"CopyLongerThanImage", 0x12, 2, 2, 2 * kImage + 200, 2 * kImage + 200},
        LengthCase{"CopyShorterThanImage", 0x12, 2, 2, 2 * kImage - 77, 2 * kImage - 77},
        LengthCase{"CopyNegativeLength", 0x34, 4, 4, 4 * kImage, -4},
        LengthCase{"CopyNullDataWithLength", 0x11, 1, 1, -1, static_cast<int32_t>(kImage)},
        LengthCase{"Copy8BitLonger", 0x11, 1, 1, kImage + 1, kImage + 1},
        LengthCase{"Colour565LongerThanImage", 0x42, 1, 2, 2 * kImage + 64, 2 * kImage + 64},
        LengthCase{"Colour565ShortWithHalfPixel", 0x42, 1, 2, 2 * 100 + 1, 2 * 100 + 1},
        LengthCase{"Colour888LongerThanImage", 0x43, 1, 3, 3 * kImage + 3, 3 * kImage + 3},
        LengthCase{"Colour888ShortWithPartPixel", 0x43, 1, 3, 3 * 77 + 2, 3 * 77 + 2},
        LengthCase{"Colour888NegativeLength", 0x43, 1, 3, 3 * kImage, -1},
        LengthCase{"Colour565NullDataWithLength", 0x42, 1, 2, -1, 2 * kImage}),
    [](const ::testing::TestParamInfo<LengthCase>& row) { return row.param.name; });

}  // namespace
