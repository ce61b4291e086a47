// The two pass orders over the kernels of one instruction set.
#include "pixels/pass_order.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace hacq {

namespace {

// Pixels per strip of the three-pass order: a strip's source stays in the
// first-level cache while its three planes are written one after another,
// so the second and third passes do not read the frame from memory again.
// 2048 pixels are 6 KiB of 3-byte source and 2 KiB of plane: with the
// planes being written, well inside the 32 KiB a core's first level
// usually holds (8192 filled it and the later passes read from the second
// level).
constexpr size_t kStripPixels = 2048;
constexpr uintptr_t kLine = 64;

// Bytes (= pixels of a plane) from `at` to the next cache-line boundary.
size_t toLineBoundary(const uint8_t* at) {
  return static_cast<size_t>((kLine - (reinterpret_cast<uintptr_t>(at) & (kLine - 1))) &
                             (kLine - 1));
}

// Pixels from `source` to the first pixel that starts on a cache line: 0
// when none of the next 64 does (an odd address of 2-byte pixels).
size_t sourceLineHead(const uint8_t* source, size_t bytesPerPixel) {
  const size_t toLine = toLineBoundary(source);
  for (size_t pixel = 0; pixel < kLine; ++pixel) {
    if (pixel * bytesPerPixel % kLine == toLine) return pixel;
  }
  return 0;
}

void storeFence() {
#if defined(__x86_64__)
  _mm_sfence();
#endif
}

void onePass(const FormatKernels& kernels, size_t bytesPerPixel, bool stream, const uint8_t* source,
             size_t pixels, uint8_t* const planes[3]) {
  const size_t head = toLineBoundary(planes[0]);
  // Streamed stores go by whole lines, so the three planes must reach a line
  // boundary at the same pixel.
  const bool aligned =
      head == toLineBoundary(planes[1]) && head == toLineBoundary(planes[2]) && head < pixels;
  if (!stream || !aligned) {
    kernels.all[0](source, pixels, planes[0], planes[1], planes[2]);
    return;
  }
  kernels.all[0](source, head, planes[0], planes[1], planes[2]);
  kernels.all[1](source + head * bytesPerPixel, pixels - head, planes[0] + head, planes[1] + head,
                 planes[2] + head);
}

void threePasses(const FormatKernels& kernels, size_t bytesPerPixel, bool stream,
                 const uint8_t* source, size_t pixels, uint8_t* const planes[3]) {
  // The pixels before the strips go with regular stores, plane by plane.
  // With streaming, each plane's strips start on its own line boundaries.
  // Otherwise they start where the source reaches a line boundary, if it
  // can: every pass loads the source again, so loads straddling two lines
  // would be paid three times a pixel, more than one plane's stores
  // straddling them cost.
  size_t head[3] = {0, 0, 0};
  for (int p = 0; p < 3; ++p) {
    head[p] = std::min(pixels,
                       stream ? toLineBoundary(planes[p]) : sourceLineHead(source, bytesPerPixel));
    kernels.plane[p][0](source, head[p], planes[p], planes[p], planes[p]);
  }
  const int stores = stream ? 1 : 0;
  for (size_t base = 0;; base += kStripPixels) {
    bool any = false;
    for (int p = 0; p < 3; ++p) {
      const size_t begin = head[p] + base;
      if (begin >= pixels) continue;
      const size_t count = std::min(kStripPixels, pixels - begin);
      uint8_t* const plane = planes[p] + begin;
      kernels.plane[p][stores](source + begin * bytesPerPixel, count, plane, plane, plane);
      any = true;
    }
    if (!any) break;
  }
}

}  // namespace

void convertColour(const KernelSet& kernels, ColourFormat format, ConversionPlan plan,
                   const uint8_t* source, size_t pixels, uint8_t* first, uint8_t* second,
                   uint8_t* third) {
  if (pixels == 0) return;
  const FormatKernels& set = format == ColourFormat::kRgb565 ? *kernels.rgb565 : *kernels.rgb888;
  const size_t bytesPerPixel = sourceBytesPerPixel(format);
  uint8_t* const planes[3] = {first, second, third};
  const bool stream = plan.stores == Stores::kStreaming;
  if (plan.order == PassOrder::kOnePass) {
    onePass(set, bytesPerPixel, stream, source, pixels, planes);
  } else {
    threePasses(set, bytesPerPixel, stream, source, pixels, planes);
  }
  // Streamed stores are weakly ordered: make them visible before the host
  // reads the images.
  if (stream) storeFence();
}

}  // namespace hacq
