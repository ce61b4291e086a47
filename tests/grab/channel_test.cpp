// One channel into host images, with the host stand-in creating them: the
// format table, the unsupported format, and the positions a colour channel
// and a copied one take in the image array.
#include "grab/channel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "halcon_control.h"
#include "live_counts.h"
#include "messages/messages.h"
#include "print_switch.h"

namespace hacq {
namespace {

Hproc_handle const kProc = reinterpret_cast<Hproc_handle>(0x1234);

std::vector<uint8_t> pattern(size_t bytes, uint8_t seed) {
  std::vector<uint8_t> data(bytes);
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(seed + 7 * i);
  return data;
}

KYVChannel channelOf(uint32_t format, uint16_t width, uint16_t height, std::vector<uint8_t>& data) {
  KYVChannel channel{};
  channel.width = width;
  channel.height = height;
  channel.dataFormat = format;
  channel.data = data.data();
  channel.dataLength = static_cast<int32_t>(data.size());
  return channel;
}

std::vector<uint8_t> pixelsOf(const HostImage& image) {
  const int64_t bytes = hsImageBytes(&image);
  if (bytes < 0) return {};
  const auto* at = static_cast<const uint8_t*>(image.pixel);
  return std::vector<uint8_t>(at, at + bytes);
}

struct CopyFormatCase {
  const char* name;
  uint32_t dataFormat;
  int32_t hostType;
  size_t bytesPerPixel;
  bool sixteenBits;  // the bits-per-pixel field is set to 16
};

class CopyFormats : public ::testing::TestWithParam<CopyFormatCase> {};

TEST_P(CopyFormats, OneImageOfTheTableTypeWithTheBytesAsDelivered) {
  const CopyFormatCase& c = GetParam();
  constexpr uint16_t kWidth = 7;
  constexpr uint16_t kHeight = 5;
  std::vector<uint8_t> data = pattern(kWidth * kHeight * c.bytesPerPixel, 3);
  const KYVChannel channel = channelOf(c.dataFormat, kWidth, kHeight, data);

  // A host whose images come with a field value of its own, so that both
  // the write of 16 and the field left as created can be seen.
  constexpr uint8_t kCreatedBits = 0x77;
  hsSetImageBits(c.hostType, kCreatedBits);

  HostImage images[2] = {};
  int32_t created = -1;
  ASSERT_EQ(channelToImages(kProc, channel, images, 1, &created), H_MSG_OK);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(images[0].pixel, nullptr) << "position 0 must stay untouched";
  EXPECT_EQ(images[1].kind, c.hostType);
  EXPECT_EQ(images[1].width, kWidth);
  EXPECT_EQ(images[1].height, kHeight);
  EXPECT_EQ(images[1].bitsPerPixel, c.sixteenBits ? 16 : kCreatedBits);
  EXPECT_EQ(pixelsOf(images[1]), data);
  hsFreeImage(&images[1]);
}

INSTANTIATE_TEST_SUITE_P(Table, CopyFormats,
                         ::testing::Values(CopyFormatCase{"U8_0x11", 0x11, 1, 1, false},
                                           CopyFormatCase{"U16_0x12", 0x12, 1024, 2, true},
                                           CopyFormatCase{"U32_0x14", 0x14, 2, 4, false},
                                           CopyFormatCase{"S16_0x22", 0x22, 512, 2, true},
                                           CopyFormatCase{"S32_0x24", 0x24, 2, 4, false},
                                           CopyFormatCase{"F32_0x34", 0x34, 4, 4, false}),
                         [](const ::testing::TestParamInfo<CopyFormatCase>& row) {
                           return row.param.name;
                         });

TEST(ChannelFormats, TableLeavesOtherCodesOut) {
  for (uint32_t code : {0x00u, 0x10u, 0x13u, 0x21u, 0x41u, 0x44u, 0x111u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(channelFormat(code), nullptr);
  }
  struct Expected {
    uint32_t code;
    int32_t images;
  };
  for (const Expected& e :
       {Expected{0x11, 1}, Expected{0x34, 1}, Expected{0x42, 3}, Expected{0x43, 3}}) {
    SCOPED_TRACE(e.code);
    KYVChannel channel{};
    channel.dataFormat = e.code;
    EXPECT_EQ(imagesOfChannel(&channel), e.images);
  }
  EXPECT_EQ(imagesOfChannel(nullptr), 0);
}

// A code outside the table creates no image and is reported, printed only
// while the host allows it; the report is composed in the message buffer
// either way.
struct UnsupportedCase {
  const char* name;
  uint32_t dataFormat;
  const char* message;
};

const UnsupportedCase kUnsupported[] = {
    {"Code0x13", 0x13, "The data format 19 is not supported"},
    {"Code0x44", 0x44, "The data format 68 is not supported"},
    {"AllBits", 0xFFFFFFFFu, "The data format -1 is not supported"},
};

class UnsupportedFormat
    : public ::testing::TestWithParam<std::tuple<UnsupportedCase, test_support::Printing>> {};

TEST_P(UnsupportedFormat, ReportedAndSkipped) {
  const auto& [c, printing] = GetParam();
  std::vector<uint8_t> data = pattern(16, 1);
  const KYVChannel channel = channelOf(c.dataFormat, 4, 4, data);
  HostImage images[1] = {};
  test_support::setPrinting(printing);
  int32_t created = -1;
  EXPECT_EQ(channelToImages(kProc, channel, images, 0, &created), H_MSG_OK);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(images[0].pixel, nullptr);
  EXPECT_EQ(test_support::newLiveImages(), 0);
  EXPECT_EQ(hsCallCount(HS_FN_NEW_IMAGE), 0);
  test_support::expectPrinted(printing, c.message);
  EXPECT_STREQ(errorMessage, c.message);
}

INSTANTIATE_TEST_SUITE_P(Codes, UnsupportedFormat,
                         ::testing::Combine(::testing::ValuesIn(kUnsupported),
                                            test_support::bothPrintings()),
                         test_support::RowAndPrintingName());

// A 5-6-5 channel at position 0 fills 0, 1, 2 with its planes, in the order
// first, second, third; the copied channel after it lands at 3.
TEST(ChannelPositions, ColourPlanesThenTheCopiedImage) {
  std::vector<uint8_t> colour = {0x1F, 0x00, 0xE0, 0x07, 0x00, 0xF8, 0x34, 0x12};  // 4 pixels
  std::vector<uint8_t> grey = {9, 8, 7, 6};
  const KYVChannel first = channelOf(0x42, 2, 2, colour);
  const KYVChannel second = channelOf(0x11, 2, 2, grey);
  HostImage images[4] = {};
  int32_t created = 0;
  ASSERT_EQ(channelToImages(kProc, first, images, 0, &created), H_MSG_OK);
  ASSERT_EQ(created, 3);
  ASSERT_EQ(channelToImages(kProc, second, images, created, &created), H_MSG_OK);
  ASSERT_EQ(created, 1);
  EXPECT_EQ(pixelsOf(images[0]), (std::vector<uint8_t>{255, 0, 0, 165}));
  EXPECT_EQ(pixelsOf(images[1]), (std::vector<uint8_t>{0, 255, 0, 69}));
  EXPECT_EQ(pixelsOf(images[2]), (std::vector<uint8_t>{0, 0, 255, 16}));
  EXPECT_EQ(pixelsOf(images[3]), grey);
  for (const HostImage& image : images) EXPECT_EQ(image.kind, H_IMAGE_BYTE);
  for (HostImage& image : images) hsFreeImage(&image);
}

// Colour pixels the declared length does not hold are not converted and
// their plane bytes are zeroed: a negative or zero length converts nothing,
// a length ending inside a pixel stops before it. The same for both pass
// orders the host's cache figure asks for.
TEST(ChannelLengths, ColourPlanesZeroedPastTheDeclaredBytes) {
  struct Case {
    const char* name;
    uint32_t dataFormat;
    int32_t dataLength;
    std::vector<uint8_t> first;
  };
  // 2 x 2 pixels: 0x1F widens to 255 in the first plane, 0x10 stays 0x10.
  std::vector<uint8_t> colour565 = {0x1F, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x1F, 0x00};
  std::vector<uint8_t> colour888(12, 0x10);
  const Case cases[] = {
      {"565 negative", 0x42, -5, {0, 0, 0, 0}},
      {"565 zero", 0x42, 0, {0, 0, 0, 0}},
      {"565 inside the third pixel", 0x42, 5, {255, 255, 0, 0}},
      {"888 negative", 0x43, -1, {0, 0, 0, 0}},
      {"888 inside the second pixel", 0x43, 4, {0x10, 0, 0, 0}},
      {"888 whole", 0x43, 12, {0x10, 0x10, 0x10, 0x10}},
  };
  for (const Case& c : cases) {
    for (int64_t figure : {8, 9}) {
      SCOPED_TRACE(std::string(c.name) + ", cache figure " + std::to_string(figure));
      hsSetCPUCache(figure);
      KYVChannel channel =
          channelOf(c.dataFormat, 2, 2, c.dataFormat == 0x42 ? colour565 : colour888);
      channel.dataLength = c.dataLength;
      HostImage images[3] = {};
      int32_t created = -1;
      ASSERT_EQ(channelToImages(kProc, channel, images, 0, &created), H_MSG_OK);
      EXPECT_EQ(created, 3);
      EXPECT_EQ(pixelsOf(images[0]), c.first);
      for (HostImage& image : images) hsFreeImage(&image);
    }
  }
  hsSetCPUCache(16);
}

// A plane that cannot be created ends the channel with the host's code and
// creates none of the planes after it.
TEST(ChannelFailures, ImageCreationCodeComesBackUnchanged) {
  std::vector<uint8_t> colour = pattern(3 * 4, 5);
  const KYVChannel channel = channelOf(0x43, 2, 2, colour);
  for (int32_t failing : {1, 2, 3}) {
    SCOPED_TRACE(failing);
    hsReset();
    hsFailNthCall(HS_FN_NEW_IMAGE, failing, H_ERR_OUT_OF_MEMORY);
    HostImage images[3] = {};
    int32_t created = -1;
    EXPECT_EQ(channelToImages(kProc, channel, images, 0, &created), H_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(hsCallCount(HS_FN_NEW_IMAGE), failing);
    EXPECT_EQ(test_support::newLiveImages(), failing - 1);
    for (HostImage& image : images) hsFreeImage(&image);
  }
}

}  // namespace
}  // namespace hacq
