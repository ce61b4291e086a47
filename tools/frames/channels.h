// The channels of a grabbed frame: the images grouped by the module's
// per-channel counts, each named by its kind from the frame mode's channel
// list.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "halcon_interface.h"

namespace tool {

struct Channel {
  std::string kind;                      // "distance", "x", "colour", "channel2" ...
  std::vector<const HostImage*> planes;  // 1 image, or the 3 planes of a colour channel
};

// The channel kinds of a frame mode (0-11), in channel order; empty for
// another number.
std::vector<std::string> modeKinds(int mode);
// How many images each channel of the mode gives (3 for colour, else 1).
std::vector<int32_t> modeImageCounts(int mode);
// The frame mode whose channel list fits these images and counts: `mode`
// itself when it fits, else the one mode that does; -1 when none does.
int fittingMode(int mode, const std::vector<HostImage>& images, const std::vector<int32_t>& counts);
// Groups the images by the counts and names each channel; without a
// fitting mode the channels are named channel0, channel1 ...
std::vector<Channel> groupChannels(int mode, const std::vector<HostImage>& images,
                                   const std::vector<int32_t>& counts);
// Bytes of one pixel of an image of this kind.
size_t bytesPerPixel(int32_t kind);
// "uint16", "int16", "int32", "float32", "uint8", "rgb8" for the summary.
std::string typeName(const Channel& channel);

}  // namespace tool
