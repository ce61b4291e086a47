// One frame channel into host images: a copy for the single-image formats,
// three 8-bit planes for the two colour formats.
#pragma once

#include <cstddef>
#include <cstdint>

#include "halcon_interface.h"
#include "kyvant_interface.h"

namespace hacq {

enum class Conversion : int32_t { kCopy, kUnpack565, kSplit888 };

struct ChannelFormat {
  uint32_t dataFormat;
  int32_t images;        // host images the channel fills
  int32_t hostType;      // host type code of each image
  uint8_t bitsPerPixel;  // written after the copy; 0: left as created
  size_t bytesPerPixel;  // of the host type
  Conversion conversion;
};

// The format's row of the table; null for a format the module does not
// convert.
const ChannelFormat* channelFormat(uint32_t dataFormat);

// Images a channel fills: 0 for an unsupported format or a missing channel.
int32_t imagesOfChannel(const KYVChannel* channel);

// The copy of a single-image channel into an image buffer of imageBytes
// bytes: at most the buffer and at most the bytes the channel declares; the
// rest of the buffer is zeroed.
void copyChannelPixels(const KYVChannel& channel, uint8_t* pixels, size_t imageBytes);

// Creates the channel's images at images[position] onward and fills them.
// Returns 2 or the first failing HNewImage code unchanged; *created is the
// number of images filled (0, 1 or 3; 0 on failure). An unsupported format
// is reported, creates nothing and returns 2.
Herror channelToImages(Hproc_handle proc_id, const KYVChannel& channel, HostImage* images,
                       int32_t position, int32_t* created);

}  // namespace hacq
