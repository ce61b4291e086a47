// Channel-to-image conversion. The device library's declared length is not
// trusted: a channel never writes past its images' buffers, never reads past
// the bytes it declares, and image bytes it does not cover are zeroed.
#include "grab/channel.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "messages/message_texts.h"
#include "messages/messages.h"
#include "pixels/dispatch.h"
#include "pixels/pass_order.h"

namespace hacq {

namespace {

constexpr std::array<ChannelFormat, 8> kChannelFormats = {{
    {KYV_FORMAT_U8, 1, H_IMAGE_BYTE, 0, 1, Conversion::kCopy},
    {KYV_FORMAT_U16, 1, H_IMAGE_UINT2, 16, 2, Conversion::kCopy},
    {KYV_FORMAT_U32, 1, H_IMAGE_INT4, 0, 4, Conversion::kCopy},
    {KYV_FORMAT_S16, 1, H_IMAGE_INT2, 16, 2, Conversion::kCopy},
    {KYV_FORMAT_S32, 1, H_IMAGE_INT4, 0, 4, Conversion::kCopy},
    {KYV_FORMAT_F32, 1, H_IMAGE_REAL, 0, 4, Conversion::kCopy},
    {KYV_FORMAT_RGB565, 3, H_IMAGE_BYTE, 0, 1, Conversion::kUnpack565},
    {KYV_FORMAT_RGB888, 3, H_IMAGE_BYTE, 0, 1, Conversion::kSplit888},
}};

// Bytes the channel really offers: none without data or with a length of
// zero or less.
size_t declaredBytes(const KYVChannel& channel) {
  if (channel.data == nullptr || channel.dataLength <= 0) return 0;
  return static_cast<size_t>(channel.dataLength);
}

// Pixels of a channel, in 64 bits: 65535 x 65535 does not fit 32.
size_t pixelsOf(const KYVChannel& channel) {
  return static_cast<size_t>(channel.width) * static_cast<size_t>(channel.height);
}

uint8_t* pixelBuffer(const HostImage& image) {
  return static_cast<uint8_t*>(image.pixel);
}

Herror copyChannel(Hproc_handle proc_id, const KYVChannel& channel, const ChannelFormat& format,
                   HostImage* image) {
  const Herror result = HNewImage(proc_id, image, format.hostType, channel.width, channel.height);
  if (result != H_MSG_OK) return result;
  uint8_t* pixels = pixelBuffer(*image);
  if (pixels != nullptr)
    copyChannelPixels(channel, pixels, pixelsOf(channel) * format.bytesPerPixel);
  if (format.bitsPerPixel != 0) image->bitsPerPixel = format.bitsPerPixel;
  return H_MSG_OK;
}

Herror splitChannel(Hproc_handle proc_id, const KYVChannel& channel, const ChannelFormat& format,
                    HostImage* planes) {
  for (int p = 0; p < 3; ++p) {
    const Herror result =
        HNewImage(proc_id, &planes[p], format.hostType, channel.width, channel.height);
    if (result != H_MSG_OK) return result;
  }
  const ColourFormat colour =
      format.conversion == Conversion::kUnpack565 ? ColourFormat::kRgb565 : ColourFormat::kRgb888;
  const size_t pixels = pixelsOf(channel);
  // Only whole pixels that the declared bytes hold are converted.
  const size_t converted = std::min(pixels, declaredBytes(channel) / sourceBytesPerPixel(colour));
  uint8_t* first = pixelBuffer(planes[0]);
  uint8_t* second = pixelBuffer(planes[1]);
  uint8_t* third = pixelBuffer(planes[2]);
  if (first == nullptr || second == nullptr || third == nullptr) return H_MSG_OK;
  const auto* source = static_cast<const uint8_t*>(channel.data);
  // The host's cache figure is asked once per colour channel, also for one
  // that converts no pixel; the conversion goes by the plan alone.
  const ConversionPlan plan = planFor(converted, HGVGet_CPUCache(1));
  convertColour(selectedKernels(), colour, plan, source, converted, first, second, third);
  if (converted < pixels) {
    for (uint8_t* plane : {first, second, third}) {
      std::memset(plane + converted, 0, pixels - converted);
    }
  }
  return H_MSG_OK;
}

}  // namespace

void copyChannelPixels(const KYVChannel& channel, uint8_t* pixels, size_t imageBytes) {
  const size_t copied = std::min(imageBytes, declaredBytes(channel));
  if (copied != 0) std::memcpy(pixels, channel.data, copied);
  if (copied < imageBytes) std::memset(pixels + copied, 0, imageBytes - copied);
}

const ChannelFormat* channelFormat(uint32_t dataFormat) {
  for (const ChannelFormat& format : kChannelFormats) {
    if (format.dataFormat == dataFormat) return &format;
  }
  return nullptr;
}

int32_t imagesOfChannel(const KYVChannel* channel) {
  if (channel == nullptr) return 0;
  const ChannelFormat* format = channelFormat(channel->dataFormat);
  return format != nullptr ? format->images : 0;
}

Herror channelToImages(Hproc_handle proc_id, const KYVChannel& channel, HostImage* images,
                       int32_t position, int32_t* created) {
  *created = 0;
  const ChannelFormat* format = channelFormat(channel.dataFormat);
  if (format == nullptr) {
    composeAndPrint(msg::kUnsupportedFormat, static_cast<int32_t>(channel.dataFormat));
    return H_MSG_OK;
  }
  HostImage* at = images + position;
  const Herror result = format->conversion == Conversion::kCopy
                            ? copyChannel(proc_id, channel, *format, at)
                            : splitChannel(proc_id, channel, *format, at);
  if (result == H_MSG_OK) *created = format->images;
  return result;
}

}  // namespace hacq
