/*
 * Sorts the flat list of images in a grabbed frame into named channels. A table gives the channels
 * of each frame mode; a frame's image types and per-channel counts are matched against it to find
 * the mode, and the mode found supplies the channel names. The channels point into the caller's
 * image list, and the type and size helpers describe those images for output.
 */
#include "channels.h"

namespace tool {

namespace {

// The channels of each frame mode and the host type each arrives as
// (0 for a colour channel: three 8-bit planes).
struct ModeChannel {
  const char* kind;
  int32_t hostType;
};
struct Mode {
  std::vector<ModeChannel> channels;
};

// The row's position is the mode number, 0 to 11, so rows must not be reordered and a new mode
// goes at the end. The table is built on the first call.
const std::vector<Mode>& modes() {
  static const std::vector<Mode> table = {
      {{{"distance", H_IMAGE_UINT2}, {"amplitude", H_IMAGE_UINT2}}},  // 0 CurrentConfig
      {{{"distance", H_IMAGE_UINT2}, {"amplitude", H_IMAGE_UINT2}}},  // 1 DistAmp
      {{{"distance", H_IMAGE_UINT2}, {"amplitude", H_IMAGE_UINT2}, {"flags", H_IMAGE_INT4}}},
      {{{"x", H_IMAGE_INT2}, {"y", H_IMAGE_INT2}, {"z", H_IMAGE_INT2}}},  // 3 XYZ
      {{{"x", H_IMAGE_INT2},
        {"y", H_IMAGE_INT2},
        {"z", H_IMAGE_INT2},
        {"amplitude", H_IMAGE_UINT2}}},
      {{{"distance", H_IMAGE_UINT2}, {"amplitude", H_IMAGE_UINT2}, {"colour", 0}}},
      {{{"x", H_IMAGE_INT2},
        {"y", H_IMAGE_INT2},
        {"z", H_IMAGE_INT2},
        {"amplitude", H_IMAGE_UINT2},
        {"flags", H_IMAGE_INT4}}},
      {{{"phase0", H_IMAGE_INT4},
        {"phase1", H_IMAGE_INT4},
        {"phase2", H_IMAGE_INT4},
        {"phase3", H_IMAGE_INT4}}},                                 // 7 RawPhases
      {{{"intensity", H_IMAGE_BYTE}, {"ambient", H_IMAGE_UINT2}}},  // 8 Intensities
      {{{"distance", H_IMAGE_UINT2}, {"colour", 0}}},               // 9 DistColor
      {{{"distance", H_IMAGE_REAL}, {"amplitude", H_IMAGE_UINT2}, {"balance", H_IMAGE_REAL}}},
      {{{"x", H_IMAGE_INT2}, {"y", H_IMAGE_INT2}, {"z", H_IMAGE_INT2}, {"colour", 0}}},
  };
  return table;
}

// Demands an exact match of channel count, images per channel and image types. Mode 5 needs counts
// 1, 1, 3 and five images: two of H_IMAGE_UINT2, then three of H_IMAGE_BYTE.
bool fits(int mode, const std::vector<HostImage>& images, const std::vector<int32_t>& counts) {
  if (mode < 0 || static_cast<size_t>(mode) >= modes().size()) return false;
  const std::vector<ModeChannel>& channels = modes()[static_cast<size_t>(mode)].channels;
  if (channels.size() != counts.size()) return false;
  size_t at = 0;
  for (size_t c = 0; c < channels.size(); ++c) {
    const int32_t want = channels[c].hostType == 0 ? 3 : 1;
    // The size check has to come before the loop below, which indexes images without one.
    if (counts[c] != want || at + static_cast<size_t>(want) > images.size()) return false;
    for (int32_t i = 0; i < want; ++i) {
      const int32_t type = channels[c].hostType == 0 ? H_IMAGE_BYTE : channels[c].hostType;
      if (images[at + static_cast<size_t>(i)].kind != type) return false;
    }
    at += static_cast<size_t>(want);
  }
  // Images left over after the last channel mean that the frame is of another layout.
  return at == images.size();
}

}  // namespace

// A mode out of range, including the -1 of fittingMode(), gives an empty list, and groupChannels()
// then falls back to numbered names.
std::vector<std::string> modeKinds(int mode) {
  std::vector<std::string> kinds;
  if (mode < 0 || static_cast<size_t>(mode) >= modes().size()) return kinds;
  for (const ModeChannel& c : modes()[static_cast<size_t>(mode)].channels) kinds.push_back(c.kind);
  return kinds;
}

std::vector<int32_t> modeImageCounts(int mode) {
  std::vector<int32_t> counts;
  if (mode < 0 || static_cast<size_t>(mode) >= modes().size()) return counts;
  for (const ModeChannel& c : modes()[static_cast<size_t>(mode)].channels) {
    counts.push_back(c.hostType == 0 ? 3 : 1);
  }
  return counts;
}

int fittingMode(int mode, const std::vector<HostImage>& images,
                const std::vector<int32_t>& counts) {
  // The mode asked for wins if it fits. This is the only way to get 0 back, since modes 0 and 1
  // have the same layout.
  if (fits(mode, images, counts)) return mode;
  int found = -1;
  // Mode 0 is the device's own configuration: never a guess of its own.
  for (int m = 1; m < static_cast<int>(modes().size()); ++m) {
    if (!fits(m, images, counts)) continue;
    // Two fits would make the answer a guess, so neither is taken. Rows 1 to 11 all differ now;
    // this matters once a new row repeats a layout.
    if (found >= 0) return -1;
    found = m;
  }
  return found;
}

// Returns one channel per count, even when no mode fits; the names are then "channel0", "channel1"
// and so on. With mode 9 and counts 1, 3, "distance" takes image 0 and "colour" images 1 to 3.
std::vector<Channel> groupChannels(int mode, const std::vector<HostImage>& images,
                                   const std::vector<int32_t>& counts) {
  const int fitting = fittingMode(mode, images, counts);
  const std::vector<std::string> kinds = modeKinds(fitting);
  std::vector<Channel> channels;
  size_t at = 0;
  for (size_t c = 0; c < counts.size(); ++c) {
    Channel channel;
    channel.kind = c < kinds.size() ? kinds[c] : "channel" + std::to_string(c);
    // If the images run out early, the remaining channels get fewer planes or none; typeName()
    // shows an empty one as "-".
    for (int32_t i = 0; i < counts[c] && at < images.size(); ++i) {
      // Only the address is kept, so the image vector must outlive the channels and must not be
      // resized meanwhile.
      channel.planes.push_back(&images[at++]);
    }
    channels.push_back(channel);
  }
  return channels;
}

std::string typeName(const Channel& channel) {
  if (channel.planes.size() == 3) return "rgb8";
  if (channel.planes.empty()) return "-";
  switch (channel.planes[0]->kind) {
    case H_IMAGE_BYTE:
      return "uint8";
    case H_IMAGE_UINT2:
      return "uint16";
    case H_IMAGE_INT2:
      return "int16";
    case H_IMAGE_INT4:
      // The host type is the same for both; only the channel name tells flags from signed data, so
      // flags in a frame that fits no mode read as "int32".
      return channel.kind == "flags" ? "uint32" : "int32";
    case H_IMAGE_REAL:
      return "float32";
    default:
      return "type" + std::to_string(channel.planes[0]->kind);
  }
}

size_t bytesPerPixel(int32_t kind) {
  switch (kind) {
    case H_IMAGE_BYTE:
      return 1;
    case H_IMAGE_UINT2:
    case H_IMAGE_INT2:
      return 2;
    // Covers H_IMAGE_INT4 and H_IMAGE_REAL, but any unlisted type is counted as 4 bytes too.
    default:
      return 4;
  }
}

}  // namespace tool
