// Channels as a device library might deliver them, with any format, size and
// declared length: the conversion never reads past the channel's bytes nor
// writes past an image's buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "acquisition/channel.h"
#include "halcon_control.h"

namespace {

constexpr uint32_t kFormats[] = {0x11, 0x12, 0x14, 0x22, 0x24, 0x34, 0x42, 0x43, 0x13, 0x00};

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

  HostImage images[3] = {};
  int32_t created = 0;
  hacq::channelToImages(nullptr, channel, images, 0, &created);
  for (int32_t i = 0; i < created && i < 3; ++i) hsFreeImage(&images[i]);
  std::free(pixels);
  return 0;
}
