/*
 * Turns one frame's channels into files: raw data for each channel, rendered views where PNG can
 * be written, and a point cloud when x, y and z fit together. Nothing gets its final name here.
 * Each file is written whole to a temporary, and the pair of temporary and final name is appended
 * to the job's renames, so a frame can be put in place together. The first failure ends the frame
 * with its reason in the job's failed text.
 */
#include "outputs.h"

#include <cstdio>
#include <cstring>

#include "png_file.h"
#include "raw_files.h"
#include "render.h"

namespace tool {

namespace {

// Both sides are widened before the product, so a large image does not overflow int. Sizes must
// not be negative; writeFrame turns those away first.
size_t pixelsOf(const HostImage& image) {
  return static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
}

// T must be as wide as one stored pixel, since the copy reads sizeof(T) bytes for each of them.
// The bits are taken over unchanged, which lets signed storage be read as unsigned.
template <typename T>
std::vector<T> valuesOf(const HostImage& image) {
  std::vector<T> values(pixelsOf(image));
  if (!values.empty()) std::memcpy(values.data(), image.pixel, values.size() * sizeof(T));
  return values;
}

// The channel's values as numbers, and which of them count: distances and
// coordinates of 0 mark invalid pixels.
Field fieldOf(const Channel& channel, double factor) {
  const HostImage& image = *channel.planes[0];
  Field field;
  field.width = image.width;
  field.height = image.height;
  const size_t n = pixelsOf(image);
  field.values.resize(n);
  field.valid.assign(n, 1);
  for (size_t i = 0; i < n; ++i) {
    double v = 0;
    switch (image.kind) {
      case H_IMAGE_BYTE:
        v = static_cast<const uint8_t*>(image.pixel)[i];
        break;
      case H_IMAGE_UINT2:
        v = static_cast<const uint16_t*>(image.pixel)[i];
        break;
      case H_IMAGE_INT2:
        v = static_cast<const int16_t*>(image.pixel)[i];
        break;
      case H_IMAGE_INT4:
        v = static_cast<const int32_t*>(image.pixel)[i];
        break;
      case H_IMAGE_REAL: {
        float f;
        // Pixel i starts at byte 4 * i; copying the bytes avoids reading the buffer through a
        // float pointer.
        std::memcpy(&f, static_cast<const uint8_t*>(image.pixel) + 4 * i, 4);
        v = f;
        break;
      }
      default:
        break;
    }
    // With factor 1000 a stored 0.5 (metres) becomes 500 (millimetres); with 1 the stored number
    // stays.
    field.values[i] = v * factor;
  }
  // Only distance and z treat 0 as invalid; an x or y of 0 stays valid.
  const bool zeroInvalid = channel.kind == "distance" || channel.kind == "z";
  if (zeroInvalid) {
    for (size_t i = 0; i < n; ++i) field.valid[i] = field.values[i] != 0.0;
  }
  return field;
}

// NumPy's type string: byte order, then u, i or f, then bytes per value. Flags sit in signed
// 32-bit pixels but are labelled unsigned, so a set top bit reads as 2147483648 and not as a
// negative number.
const char* npyType(const Channel& channel) {
  switch (channel.planes[0]->kind) {
    case H_IMAGE_BYTE:
      return "|u1";
    case H_IMAGE_UINT2:
      return "<u2";
    case H_IMAGE_INT2:
      return "<i2";
    case H_IMAGE_INT4:
      return channel.kind == "flags" ? "<u4" : "<i4";
    case H_IMAGE_REAL:
      return "<f4";
    default:
      return nullptr;
  }
}

struct Out {
  const OutputOptions& options;
  int frame;
  JobFiles* files;

  // Frame 7, kind "z" and ".png" give FOLDER/frame0007_z.png. Four digits are a minimum: frame
  // 12345 keeps all five.
  std::string path(const std::string& kind, const char* ending) const {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "frame%04d_", frame);
    return options.folder + "/" + prefix + kind + ending;
  }
  // Written whole under a temporary name, kept beside its final name for
  // the rename once the frame is whole.
  template <typename Write>
  bool save(const std::string& file, Write write) {
    std::string temporary;
    if (!writeTemporary(file, options.existing, write, &temporary, &files->failed)) return false;
    // Reached only for a closed, complete temporary; a failed one is never listed.
    files->renames.emplace_back(temporary, file);
    return true;
  }
  bool picture(const std::string& file, const Picture& p) {
    return save(file, [&](OutputFile& f) {
      return writePng(f, p.width, p.height, 3, 8, p.rgb.data(), PngContent::kRendered);
    });
  }
};

// Interleaves three planes into one buffer: pixel 2 of plane 1 lands at byte 3 * 2 + 1 = 7. The
// planes must hold bytes and be of equal size, as the first one's size is used for all.
bool writeColour(Out& out, const Channel& channel) {
  const HostImage& first = *channel.planes[0];
  const size_t n = pixelsOf(first);
  std::vector<uint8_t> rgb(n * 3);
  for (size_t i = 0; i < n; ++i) {
    for (size_t c = 0; c < 3; ++c)
      rgb[3 * i + c] = static_cast<uint8_t*>(channel.planes[c]->pixel)[i];
  }
  if (pngAvailable()) {
    return out.save(out.path(channel.kind, ".png"), [&](OutputFile& f) {
      return writePng(f, first.width, first.height, 3, 8, rgb.data());
    });
  }
  return out.save(out.path(channel.kind, ".npy"), [&](OutputFile& f) {
    return writeNpy(f, "|u1", first.height, first.width, 3, rgb.data(), rgb.size());
  });
}

bool writeSingle(Out& out, const Channel& channel) {
  const HostImage& image = *channel.planes[0];
  const char* descr = npyType(channel);
  if (descr == nullptr) return true;  // a host type the module never gives
  // Raw: PNG holds 8- and 16-bit unsigned values exactly; NumPy every type.
  const bool asPng = pngAvailable() && (image.kind == H_IMAGE_BYTE || image.kind == H_IMAGE_UINT2);
  const bool raw =
      asPng ? out.save(out.path(channel.kind, ".png"),
                       [&](OutputFile& f) {
                         return writePng(f, image.width, image.height, 1,
                                         image.kind == H_IMAGE_BYTE ? 8 : 16, image.pixel);
                       })
            : out.save(out.path(channel.kind, ".npy"), [&](OutputFile& f) {
                return writeNpy(f, descr, image.height, image.width, 1, image.pixel,
                                pixelsOf(image) * bytesPerPixel(image.kind));
              });
  if (!raw) return false;
  // Without PNG the NumPy file alone is a full success.
  if (!pngAvailable()) return true;
  const std::string view = out.path(channel.kind, "_view.png");
  if (channel.kind == "flags") {
    return out.picture(view, flagView(valuesOf<uint32_t>(image), image.width, image.height));
  }
  if (channel.kind == "distance" || channel.kind == "x" || channel.kind == "y" ||
      channel.kind == "z") {
    // Distances in metres are shown in millimetres like the others.
    const double factor = image.kind == H_IMAGE_REAL ? 1000.0 : 1.0;
    return out.picture(view, colourView(fieldOf(channel, factor), "mm"));
  }
  return out.picture(view, greyView(fieldOf(channel, 1.0)));
}

// Accepting only single-plane 16-bit signed images is what makes the int16_t casts in writeCloud
// valid. The result points into channels.
const Channel* find(const std::vector<Channel>& channels, const char* kind) {
  for (const Channel& c : channels) {
    if (c.kind == kind && c.planes.size() == 1 && c.planes[0]->kind == H_IMAGE_INT2) return &c;
  }
  return nullptr;
}

// Channels that are missing or differ in pixel count mean no cloud, which is not a failure.
bool writeCloud(Out& out, const std::vector<Channel>& channels) {
  const Channel* cx = find(channels, "x");
  const Channel* cy = find(channels, "y");
  const Channel* cz = find(channels, "z");
  if (cx == nullptr || cy == nullptr || cz == nullptr) return true;
  const size_t n = pixelsOf(*cz->planes[0]);
  if (pixelsOf(*cx->planes[0]) != n || pixelsOf(*cy->planes[0]) != n) return true;
  const auto* x = static_cast<const int16_t*>(cx->planes[0]->pixel);
  const auto* y = static_cast<const int16_t*>(cy->planes[0]->pixel);
  const auto* z = static_cast<const int16_t*>(cz->planes[0]->pixel);
  std::vector<Point> points;
  points.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // No point where the camera measured nothing.
    if (z[i] <= 0) continue;
    // With z 830, x 12 and y -5 become the point (12, -5, 830); with z 0 the pixel is left out.
    points.push_back(
        {static_cast<float>(x[i]), static_cast<float>(y[i]), static_cast<float>(z[i])});
  }
  if (!out.save(out.path("points", ".ply"),
                [&](OutputFile& f) { return writePly(f, points, out.options.ascii); })) {
    return false;
  }
  if (!pngAvailable()) return true;
  return out.picture(out.path("points", "_view.png"), cloudPreview(points));
}

}  // namespace

// After a failure, renames still lists the temporaries finished before it, so the caller must look
// at failed before placing anything.
JobFiles writeFrame(const OutputOptions& options, int frame, const std::vector<Channel>& channels) {
  JobFiles files;
  Out out{options, frame, &files};
  for (const Channel& channel : channels) {
    if (channel.planes.empty()) continue;
    for (const HostImage* plane : channel.planes) {
      if (plane->width <= 0 || plane->height <= 0 || plane->pixel == nullptr) {
        // No file format here holds an image without pixels.
        files.failed = "frame " + std::to_string(frame) + ": the " + channel.kind +
                       " channel has no pixels (" + std::to_string(plane->width) + " x " +
                       std::to_string(plane->height) + "), so it cannot be written";
        return files;
      }
    }
    // Three planes mean colour; with any other number only the first plane is written.
    const bool ok =
        channel.planes.size() == 3 ? writeColour(out, channel) : writeSingle(out, channel);
    if (!ok) return files;
  }
  // The result can be ignored because save has already put the reason in files.failed.
  writeCloud(out, channels);
  return files;
}

}  // namespace tool
