// The colour converters' entries: the pass order the host's cache figure
// asks for, streaming stores for outputs too big for the cache, and the
// kernels of the widest instruction set the CPU has, chosen at load time.
#include "acquisition/convert.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "acquisition/kernels.h"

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

const KernelSet& chooseKernels() {
  if (const KernelSet* set = avx512Kernels()) return *set;
  if (const KernelSet* set = avx2Kernels()) return *set;
  if (const KernelSet* set = ssse3Kernels()) return *set;
  if (const KernelSet* set = sse2Kernels()) return *set;
  return *scalarKernels();
}

// Bytes (= pixels of a plane) from `at` to the next cache-line boundary.
size_t toLineBoundary(const uint8_t* at) {
  return static_cast<size_t>((kLine - (reinterpret_cast<uintptr_t>(at) & (kLine - 1))) &
                             (kLine - 1));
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
  // With streaming, each plane's strips start on its own line boundaries;
  // the pixels before the first boundary go with regular stores.
  size_t head[3] = {0, 0, 0};
  if (stream) {
    for (int p = 0; p < 3; ++p) {
      head[p] = std::min(pixels, toLineBoundary(planes[p]));
      kernels.plane[p][0](source, head[p], planes[p], planes[p], planes[p]);
    }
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

Herror convertForHost(ColourFormat format, const uint8_t* source, int64_t pixels, uint8_t* first,
                      uint8_t* second, uint8_t* third) {
  // Asked on every call: the host may change its figure at any time.
  const PassOrder order = HGVGet_CPUCache(1) > 8 ? PassOrder::kOnePass : PassOrder::kThreePasses;
  if (pixels <= 0) return H_MSG_OK;
  const size_t count = static_cast<size_t>(pixels);
  const Stores stores =
      count * 3 >= kStreamingThresholdBytes ? Stores::kStreaming : Stores::kRegular;
  convertColour(selectedKernels(), format, order, stores, source, count, first, second, third);
  return H_MSG_OK;
}

// Forces the choice when the module is loaded rather than on the first grab.
[[maybe_unused]] const KernelSet& kChosenAtLoad = selectedKernels();

}  // namespace

const KernelSet& selectedKernels() {
  static const KernelSet& chosen = chooseKernels();
  return chosen;
}

const KernelSet* kernelSet(Isa isa) {
  switch (isa) {
    case Isa::kScalar:
      return scalarKernels();
    case Isa::kSse2:
      return sse2Kernels();
    case Isa::kSsse3:
      return ssse3Kernels();
    case Isa::kAvx2:
      return avx2Kernels();
    case Isa::kAvx512:
      return avx512Kernels();
  }
  return nullptr;
}

const char* isaName(Isa isa) {
  switch (isa) {
    case Isa::kScalar:
      return "scalar";
    case Isa::kSse2:
      return "SSE2";
    case Isa::kSsse3:
      return "SSSE3";
    case Isa::kAvx2:
      return "AVX2";
    case Isa::kAvx512:
      return "AVX-512";
  }
  return "unknown";
}

void convertColour(const KernelSet& kernels, ColourFormat format, PassOrder order, Stores stores,
                   const uint8_t* source, size_t pixels, uint8_t* first, uint8_t* second,
                   uint8_t* third) {
  if (pixels == 0) return;
  const FormatKernels& set = format == ColourFormat::kRgb565 ? kernels.rgb565 : kernels.rgb888;
  const size_t bytesPerPixel = sourceBytesPerPixel(format);
  uint8_t* const planes[3] = {first, second, third};
  const bool stream = stores == Stores::kStreaming;
  if (order == PassOrder::kOnePass) {
    onePass(set, bytesPerPixel, stream, source, pixels, planes);
  } else {
    threePasses(set, bytesPerPixel, stream, source, pixels, planes);
  }
  // Streamed stores are weakly ordered: make them visible before the host
  // reads the images.
  if (stream) storeFence();
}

Herror unpack565(const uint8_t* source, int64_t pixels, uint8_t* first, uint8_t* second,
                 uint8_t* third) {
  return convertForHost(ColourFormat::kRgb565, source, pixels, first, second, third);
}

Herror split888(const uint8_t* source, int64_t pixels, uint8_t* first, uint8_t* second,
                uint8_t* third) {
  return convertForHost(ColourFormat::kRgb888, source, pixels, first, second, third);
}

}  // namespace hacq
