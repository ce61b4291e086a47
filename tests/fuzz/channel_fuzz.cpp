// Channels as a device library might deliver them, with any format, size and
// declared length: the conversion never reads past the channel's bytes nor
// writes past an image's buffer, fills every image with exactly what a
// plain reference conversion gives (whichever kernels and pass order run),
// and leaves no image behind when the host refuses one.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "grab/channel.h"
#include "halcon_control.h"

namespace {

constexpr uint32_t kFormats[] = {0x11, 0x12, 0x14, 0x22, 0x24, 0x34, 0x42, 0x43, 0x13, 0x00};

// What each format becomes: images, host type, bytes per pixel of that type,
// and whether bits per pixel is written as 16.
struct Format {
  uint32_t code;
  int32_t images;
  int32_t hostType;
  size_t bytesPerPixel;
  bool sixteenBits;
};
constexpr Format kTable[] = {
    {0x11, 1, H_IMAGE_BYTE, 1, false}, {0x12, 1, H_IMAGE_UINT2, 2, true},
    {0x14, 1, H_IMAGE_INT4, 4, false}, {0x22, 1, H_IMAGE_INT2, 2, true},
    {0x24, 1, H_IMAGE_INT4, 4, false}, {0x34, 1, H_IMAGE_REAL, 4, false},
    {0x42, 3, H_IMAGE_BYTE, 1, false}, {0x43, 3, H_IMAGE_BYTE, 1, false},
};

const Format* formatOf(uint32_t code) {
  for (const Format& f : kTable) {
    if (f.code == code) return &f;
  }
  return nullptr;
}

uint8_t widen5(unsigned field) {
  return static_cast<uint8_t>((field << 3) | (field >> 2));
}
uint8_t widen6(unsigned field) {
  return static_cast<uint8_t>((field << 2) | (field >> 4));
}

// The reference conversion: the bytes each image must hold.
std::vector<std::vector<uint8_t>> reference(const Format& format, const KYVChannel& channel) {
  const size_t pixels = static_cast<size_t>(channel.width) * channel.height;
  const size_t declared = channel.data == nullptr || channel.dataLength <= 0
                              ? 0
                              : static_cast<size_t>(channel.dataLength);
  const auto* source = static_cast<const uint8_t*>(channel.data);
  if (format.images == 1) {
    std::vector<uint8_t> image(pixels * format.bytesPerPixel, 0);
    std::copy(source, source + std::min(image.size(), declared), image.begin());
    return {image};
  }
  std::vector<std::vector<uint8_t>> planes(3, std::vector<uint8_t>(pixels, 0));
  const size_t sourceBytes = format.code == 0x42 ? 2 : 3;
  const size_t converted = std::min(pixels, declared / sourceBytes);
  for (size_t i = 0; i < converted; ++i) {
    if (format.code == 0x42) {
      const unsigned v = source[2 * i] | (source[2 * i + 1] << 8);
      planes[0][i] = widen5(v & 0x1f);
      planes[1][i] = widen6((v >> 5) & 0x3f);
      planes[2][i] = widen5(v >> 11);
    } else {
      for (size_t p = 0; p < 3; ++p) planes[p][i] = source[3 * i + p];
    }
  }
  return planes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    hsReset();
    hsSetEcho(0);
    return true;
  }();
  (void)quiet;
  if (size < 6) return 0;
  hsClearMessages();
  hsSetCPUCache((data[0] & 0x80) != 0 ? 16 : 4);  // both pass orders

  KYVChannel channel{};
  channel.dataFormat = kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
  channel.width = static_cast<uint16_t>(data[1] % 97);
  channel.height = static_cast<uint16_t>(data[2] % 61);
  // The declared length: the input's length, or off by a fuzzed amount
  // either way (so shorter and longer than the image), or negative. The
  // library's promise is that dataLength bytes lie behind the pointer, so
  // exactly that many are allocated and any read past them is caught.
  const size_t available = size - 6;
  int32_t declared = static_cast<int32_t>(available);
  if ((data[5] & 3) == 1) declared += static_cast<int8_t>(data[3]) * (1 + data[4] % 64);
  if ((data[5] & 3) == 2) declared = -1 - data[3];
  if (declared < 0 && (data[5] & 3) != 2) declared = 0;
  const size_t bytes = declared > 0 ? static_cast<size_t>(declared) : 0;

  void* pixels = bytes != 0 ? std::calloc(bytes, 1) : nullptr;
  if (pixels != nullptr) std::memcpy(pixels, data + 6, bytes < available ? bytes : available);
  // A null pointer with a length the library claims is the other lie to
  // survive.
  const bool nullData = (data[5] & 4) != 0;
  channel.data = nullData ? nullptr : pixels;
  channel.dataLength = declared;

  // The host may refuse the first, second or third image.
  const int32_t refused = (data[5] >> 3) & 3;
  constexpr Herror kRefusal = H_ERR_OUT_OF_MEMORY;
  if (refused != 0) hsFailNthCall(HS_FN_NEW_IMAGE, refused, kRefusal);

  const int64_t blocksBefore = hsLiveBlocks();
  const int64_t imagesBefore = hsLiveImages();
  HostImage images[4] = {};
  int32_t created = -1;
  const Herror result = hacq::channelToImages(nullptr, channel, images, 0, &created);
  hsFailNthCall(HS_FN_NEW_IMAGE, 0, 0);

  const Format* format = formatOf(channel.dataFormat);
  if (format == nullptr) {
    // Reported and skipped: no image, not an error.
    FUZZ_CHECK(result == H_MSG_OK && created == 0);
    FUZZ_CHECK(hsLiveImages() == imagesBefore);
    FUZZ_CHECK(hsMessageCount() == 1);
    const std::string message = "The data format " +
                                std::to_string(static_cast<int32_t>(channel.dataFormat)) +
                                " is not supported";
    FUZZ_CHECK(message == hsLastMessage());
  } else if (refused != 0 && refused <= format->images) {
    // The host's code unchanged; the images made before it stay for the
    // caller to release.
    FUZZ_CHECK(result == kRefusal && created == 0);
    FUZZ_CHECK(hsLiveImages() == imagesBefore + refused - 1);
    for (int32_t i = 0; i < refused - 1; ++i) hsFreeImage(&images[i]);
  } else {
    FUZZ_CHECK(result == H_MSG_OK && created == format->images);
    FUZZ_CHECK(hsLiveImages() == imagesBefore + created);
    FUZZ_CHECK(hsMessageCount() == 0);
    const std::vector<std::vector<uint8_t>> want = reference(*format, channel);
    for (int32_t i = 0; i < created; ++i) {
      const HostImage& image = images[i];
      const std::vector<uint8_t>& expected = want[static_cast<size_t>(i)];
      FUZZ_CHECK(image.kind == format->hostType);
      FUZZ_CHECK(image.width == channel.width && image.height == channel.height);
      FUZZ_CHECK(hsImageBytes(&image) == static_cast<int64_t>(expected.size()));
      if (!expected.empty()) {
        FUZZ_CHECK(std::memcmp(image.pixel, expected.data(), expected.size()) == 0);
      }
      if (format->sixteenBits) FUZZ_CHECK(image.bitsPerPixel == 16);
    }
    FUZZ_CHECK(images[created].pixel == nullptr);  // nothing beyond its images
    for (int32_t i = 0; i < created; ++i) hsFreeImage(&images[i]);
  }
  FUZZ_CHECK(hsLiveImages() == imagesBefore);
  FUZZ_CHECK(hsLiveBlocks() == blocksBefore);
  std::free(pixels);
  return 0;
}
