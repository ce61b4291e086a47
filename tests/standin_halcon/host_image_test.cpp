// The host stand-in's images: buffers sized and described by type, aligned,
// poisoned, recycled through the pool, and refused without side effects.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "halcon_control.h"
#include "live_counts.h"

namespace {

// One row of the type table. The tests work out expected buffer sizes from bytesPerPixel and
// compare bits with what HNewImage writes to bitsPerPixel, so a new row must keep bits at 8 times
// bytesPerPixel.
struct ImageType {
  const char* name;
  int32_t kind;
  int64_t bytesPerPixel;
  uint8_t bits;
};

// INT4 and REAL agree in both size columns, and so do INT2 and UINT2, so for these pairs only the
// check of image.kind can tell one type from the other.
const std::array<ImageType, 5> kTypes{{
    {"byte", H_IMAGE_BYTE, 1, 8},
    {"int4", H_IMAGE_INT4, 4, 32},
    {"real", H_IMAGE_REAL, 4, 32},
    {"int2", H_IMAGE_INT2, 2, 16},
    {"uint2", H_IMAGE_UINT2, 2, 16},
}};

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of raw
// bytes when a case fails. It has to stay in the namespace of ImageType to be found.
void PrintTo(const ImageType& type, std::ostream* out) {
  *out << type.name;
}

// Overwrites the whole record, pointer members included, so image.pixel is not a usable address
// until HNewImage has succeeded on the record.
HostImage filledWith(unsigned char byte) {
  HostImage image;
  std::memset(&image, byte, sizeof image);
  return image;
}

// A size of zero or less returns true without reading data, so a check over an empty range proves
// nothing about the buffer.
bool allBytes(const void* data, int64_t size, unsigned char byte) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (int64_t i = 0; i < size; ++i) {
    if (bytes[i] != byte) return false;
  }
  return true;
}

class EachImageType : public ::testing::TestWithParam<ImageType> {};

TEST_P(EachImageType, RecordDescribesAnAlignedPoisonedBuffer) {
  const ImageType& type = GetParam();
  // Stale bytes everywhere, as in a host's image array.
  HostImage image = filledWith(0x33);
  // 7 by 3 is 21 pixels, which makes 21 bytes for a byte image, 42 for int2 and uint2, and 84 for
  // int4 and real.
  ASSERT_EQ(HNewImage(nullptr, &image, type.kind, 7, 3), H_MSG_OK);
  EXPECT_EQ(image.kind, type.kind);
  EXPECT_EQ(image.bitsPerPixel, type.bits);
  EXPECT_EQ(image.width, 7);
  EXPECT_EQ(image.height, 3);
  ASSERT_NE(image.pixel, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(image.pixel) % 64, 0u);
  // The size is exactly pixels times pixel size: no padding is added per row, even though a row of
  // 7 pixels does not fill the 64-byte alignment.
  EXPECT_EQ(hsImageBytes(&image), 21 * type.bytesPerPixel);
  EXPECT_TRUE(allBytes(image.pixel, 21 * type.bytesPerPixel, 0xA5));
  // Everything the host does not describe is zero, not left over.
  EXPECT_EQ(image.reserved0, 0);
  EXPECT_EQ(image.reserved2, 0);
  EXPECT_EQ(image.owner, nullptr);
  EXPECT_TRUE(allBytes(image.reserved1, sizeof image.reserved1, 0));
  EXPECT_TRUE(allBytes(image.reserved3, sizeof image.reserved3, 0));
  EXPECT_EQ(test_support::newLiveImages(), 1);
  EXPECT_EQ(hsCallCount(HS_FN_NEW_IMAGE), 1);
  hsFreeImage(&image);
  EXPECT_EQ(test_support::newLiveImages(), 0);
}

// The lambda turns each row's name into the test's suffix, so names in kTypes must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(HostImages, EachImageType, ::testing::ValuesIn(kTypes),
                         [](const auto& row) { return std::string(row.param.name); });

// Arguments for a call that must be refused. Each row used below has one bad argument and valid
// ones beside it, so the refusal has a single cause.
struct Refusal {
  const char* name;
  int32_t kind;
  int32_t width;
  int32_t height;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
  *out << refusal.name;
}

class RefusedImage : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedImage, LeavesRecordAndCountsAlone) {
  const Refusal& refusal = GetParam();
  HostImage image = filledWith(0x33);
  EXPECT_EQ(HNewImage(nullptr, &image, refusal.kind, refusal.width, refusal.height),
            HS_ERR_WRONG_IMAGE);
  // The fill from before the call is the evidence here: a refusal that had cleared the record or
  // written a single field would leave a byte other than 0x33.
  EXPECT_TRUE(allBytes(&image, sizeof image, 0x33));
  EXPECT_EQ(test_support::newLiveImages(), 0);
}

INSTANTIATE_TEST_SUITE_P(HostImages, RefusedImage,
                         ::testing::Values(Refusal{"unknown_type", 3, 4, 4},
                                           Refusal{"type_zero", 0, 4, 4},
                                           Refusal{"negative_width", H_IMAGE_BYTE, -1, 4},
                                           Refusal{"negative_height", H_IMAGE_UINT2, 4, -2}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(HostImages, NoRecordIsRefused) {
  // Kind and size are valid, which leaves the null record as the only reason to refuse.
  EXPECT_EQ(HNewImage(nullptr, nullptr, H_IMAGE_BYTE, 4, 4), HS_ERR_WRONG_IMAGE);
  EXPECT_EQ(test_support::newLiveImages(), 0);
}

TEST(HostImages, SizeTooLargeToServeIsOutOfMemory) {
  HostImage image = filledWith(0x33);
  // INT32_MAX squared is about 4.6e18 pixels, and at 4 bytes each about 1.8e19 bytes. That is
  // beyond the int64_t maximum of about 9.2e18, so a plain signed product would overflow before it
  // could be compared with a limit. The kind and the signs are valid, so the status is the one for
  // memory, not for a wrong image.
  EXPECT_EQ(HNewImage(nullptr, &image, H_IMAGE_REAL, INT32_MAX, INT32_MAX), H_ERR_OUT_OF_MEMORY);
  EXPECT_TRUE(allBytes(&image, sizeof image, 0x33));
  EXPECT_EQ(test_support::newLiveImages(), 0);
}

TEST(HostImages, EmptyImageStillOwnsABuffer) {
  HostImage a{};
  HostImage b{};
  // Zero is an allowed width or height, unlike a negative one. The record then reports 0 bytes but
  // still has an address that no other live image shares.
  ASSERT_EQ(HNewImage(nullptr, &a, H_IMAGE_BYTE, 0, 5), H_MSG_OK);
  ASSERT_EQ(HNewImage(nullptr, &b, H_IMAGE_BYTE, 0, 0), H_MSG_OK);
  EXPECT_NE(a.pixel, nullptr);
  EXPECT_NE(a.pixel, b.pixel);
  EXPECT_EQ(hsImageBytes(&a), 0);
  EXPECT_EQ(test_support::newLiveImages(), 2);
  hsFreeImage(&a);
  hsFreeImage(&b);
  EXPECT_EQ(test_support::newLiveImages(), 0);
}

TEST(HostImages, FreedBufferIsReusedAndPoisonedAgain) {
  HostImage first{};
  ASSERT_EQ(HNewImage(nullptr, &first, H_IMAGE_UINT2, 16, 16), H_MSG_OK);
  // The address is saved first because hsFreeImage clears first.pixel.
  void* buffer = first.pixel;
  // 16 x 16 pixels of 2 bytes are 512 bytes. The value 0x11 differs from the poison 0xA5, so
  // pixels left over from this image would show in the second one.
  std::memset(buffer, 0x11, 512);
  hsFreeImage(&first);
  EXPECT_EQ(first.pixel, nullptr) << "the released record no longer points at the buffer";

  // Same byte size, other type: the pool is keyed by size.
  HostImage second{};
  ASSERT_EQ(HNewImage(nullptr, &second, H_IMAGE_BYTE, 32, 16), H_MSG_OK);
  EXPECT_EQ(second.pixel, buffer);
  EXPECT_TRUE(allBytes(second.pixel, 512, 0xA5)) << "a reused buffer keeps the last image's pixels";
  hsFreeImage(&second);
}

TEST(HostImages, PoolDoesNotHandOutALiveBuffer) {
  HostImage held{};
  HostImage freed{};
  ASSERT_EQ(HNewImage(nullptr, &held, H_IMAGE_BYTE, 64, 1), H_MSG_OK);
  ASSERT_EQ(HNewImage(nullptr, &freed, H_IMAGE_BYTE, 64, 1), H_MSG_OK);
  void* freedBuffer = freed.pixel;
  hsFreeImage(&freed);
  HostImage a{};
  HostImage b{};
  ASSERT_EQ(HNewImage(nullptr, &a, H_IMAGE_BYTE, 64, 1), H_MSG_OK);
  ASSERT_EQ(HNewImage(nullptr, &b, H_IMAGE_BYTE, 64, 1), H_MSG_OK);
  // One buffer of this size is free, so the first request takes it and the second must get one
  // that neither held nor a is using.
  EXPECT_EQ(a.pixel, freedBuffer);
  EXPECT_NE(b.pixel, held.pixel);
  EXPECT_NE(b.pixel, a.pixel);
  EXPECT_EQ(test_support::newLiveImages(), 3);
  for (HostImage* image : {&held, &a, &b}) hsFreeImage(image);
}

TEST(HostImages, PoisonOffKeepsWhatTheBufferHeld) {
  hsSetImagePoison(0);
  HostImage first{};
  ASSERT_EQ(HNewImage(nullptr, &first, H_IMAGE_BYTE, 8, 8), H_MSG_OK);
  // Covers all 64 bytes of the 8 x 8 image. The later check relies on the second request of the
  // same size getting this buffer back from the pool.
  std::memset(first.pixel, 0x11, 64);
  hsFreeImage(&first);
  HostImage second{};
  ASSERT_EQ(HNewImage(nullptr, &second, H_IMAGE_BYTE, 8, 8), H_MSG_OK);
  EXPECT_TRUE(allBytes(second.pixel, 64, 0x11));
  hsFreeImage(&second);
}

TEST(HostImages, ReleaseOfUnknownOrReleasedRecordIsHarmless) {
  HostImage image{};
  ASSERT_EQ(HNewImage(nullptr, &image, H_IMAGE_BYTE, 4, 4), H_MSG_OK);
  // The copy keeps the pixel address, because a release clears the pointer only in the record it
  // is given.
  HostImage copy = image;
  hsFreeImage(&image);
  hsFreeImage(&image);
  hsFreeImage(&copy);  // points at a buffer that is back in the pool
  unsigned char foreign[16];
  HostImage stranger{};
  stranger.pixel = foreign;
  hsFreeImage(&stranger);
  hsFreeImage(nullptr);
  EXPECT_EQ(test_support::newLiveImages(), 0);
  EXPECT_EQ(hsImageBytes(&stranger), -1);

  // The pool holds the buffer once: two new images get two buffers.
  HostImage a{};
  HostImage b{};
  ASSERT_EQ(HNewImage(nullptr, &a, H_IMAGE_BYTE, 4, 4), H_MSG_OK);
  ASSERT_EQ(HNewImage(nullptr, &b, H_IMAGE_BYTE, 4, 4), H_MSG_OK);
  EXPECT_NE(a.pixel, b.pixel);
  hsFreeImage(&a);
  hsFreeImage(&b);
}

TEST(HostImages, PlannedFailureCreatesNothing) {
  hsFailNthCall(HS_FN_NEW_IMAGE, 2, 3999);
  HostImage first{};
  HostImage second = filledWith(0x33);
  ASSERT_EQ(HNewImage(nullptr, &first, H_IMAGE_BYTE, 4, 4), H_MSG_OK);
  EXPECT_EQ(HNewImage(nullptr, &second, H_IMAGE_BYTE, 4, 4), 3999);
  EXPECT_TRUE(allBytes(&second, sizeof second, 0x33));
  EXPECT_EQ(test_support::newLiveImages(), 1);
  // The failed call is counted as a call although it creates no image, so the call count is 2
  // while one image is live.
  EXPECT_EQ(hsCallCount(HS_FN_NEW_IMAGE), 2);
  hsFreeImage(&first);
}

TEST(HostImages, SerialsNumberTheImagesInCreationOrder) {
  // The checks are relative to this value, so they do not depend on how many images earlier tests
  // created.
  const int64_t before = hsLastImageSerial();
  HostImage a{};
  HostImage b{};
  ASSERT_EQ(HNewImage(nullptr, &a, H_IMAGE_BYTE, 2, 2), H_MSG_OK);
  ASSERT_EQ(HNewImage(nullptr, &b, H_IMAGE_BYTE, 2, 2), H_MSG_OK);
  EXPECT_EQ(hsImageSerial(&a), before + 1);
  EXPECT_EQ(hsImageSerial(&b), before + 2);
  EXPECT_EQ(hsLastImageSerial(), before + 2);
  hsFreeImage(&a);
  // The serial is no longer available through a released record, while b keeps its own.
  EXPECT_EQ(hsImageSerial(&a), -1);
  hsFreeImage(&b);
}

}  // namespace
