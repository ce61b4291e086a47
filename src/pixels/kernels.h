// The colour conversion kernels: the per-pixel rules they all follow, and
// the loops each instruction-set file provides. A loop is one template,
// `run<kPlanes, kStream>`, converting the planes selected by kPlanes (bit p
// for plane p) with regular or streaming stores; `kernelsOf` makes every
// kernel a pass needs from it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hacq {

enum class ColourFormat : int32_t { kRgb565 = 0, kRgb888 = 1 };
enum class Stores : int32_t { kRegular = 0, kStreaming = 1 };

// Source bytes per pixel of a colour format.
constexpr size_t sourceBytesPerPixel(ColourFormat format) {
  return format == ColourFormat::kRgb565 ? 2 : 3;
}

// Converts `pixels` source pixels into the planes the kernel was made for;
// a kernel of one plane writes only that plane's pointer.
using Kernel = void (*)(const uint8_t* source, size_t pixels, uint8_t* first, uint8_t* second,
                        uint8_t* third);

// Streaming kernels expect every output they write to start on a 64-byte
// boundary; the caller converts the pixels before that boundary with the
// regular kernel and fences the streamed stores afterwards.
struct FormatKernels {
  Kernel all[2];       // all three planes, by Stores
  Kernel plane[3][2];  // one plane, by plane, then Stores
};

template <typename Loop>
constexpr FormatKernels kernelsOf() {
  return {{Loop::template run<7, false>, Loop::template run<7, true>},
          {{Loop::template run<1, false>, Loop::template run<1, true>},
           {Loop::template run<2, false>, Loop::template run<2, true>},
           {Loop::template run<4, false>, Loop::template run<4, true>}}};
}

// Per-pixel arithmetic. A field is widened to 8 bits by moving it to the
// top of the byte and repeating its highest bits below, so 0 stays 0 and
// the largest value gives 255.
inline uint32_t load565(const uint8_t* pixel) {
  return static_cast<uint32_t>(pixel[0]) | (static_cast<uint32_t>(pixel[1]) << 8);
}
inline uint8_t widen5(uint32_t field) {
  return static_cast<uint8_t>((field << 3) | (field >> 2));
}
inline uint8_t widen6(uint32_t field) {
  return static_cast<uint8_t>((field << 2) | (field >> 4));
}
template <int kPlane>
inline uint8_t field565(uint32_t v) {
  static_assert(kPlane >= 0 && kPlane < 3, "three planes");
  if constexpr (kPlane == 0) return widen5(v & 0x1Fu);
  if constexpr (kPlane == 1) return widen6((v >> 5) & 0x3Fu);
  return widen5((v >> 11) & 0x1Fu);
}

// The portable loops: the reference every SIMD set is held against, the
// path of CPUs the SIMD sets do not cover, and the tails the SIMD loops
// leave. They have no streaming stores; the regular ones stand in.
struct Scalar565 {
  template <unsigned kPlanes, bool kStream = false>
  static void run(const uint8_t* source, size_t pixels, uint8_t* first, uint8_t* second,
                  uint8_t* third) {
    for (size_t i = 0; i < pixels; ++i) {
      const uint32_t v = load565(source + 2 * i);
      if constexpr ((kPlanes & 1u) != 0) first[i] = field565<0>(v);
      if constexpr ((kPlanes & 2u) != 0) second[i] = field565<1>(v);
      if constexpr ((kPlanes & 4u) != 0) third[i] = field565<2>(v);
    }
  }
};

struct Scalar888 {
  template <unsigned kPlanes, bool kStream = false>
  static void run(const uint8_t* source, size_t pixels, uint8_t* first, uint8_t* second,
                  uint8_t* third) {
    for (size_t i = 0; i < pixels; ++i) {
      const uint8_t* pixel = source + 3 * i;
      if constexpr ((kPlanes & 1u) != 0) first[i] = pixel[0];
      if constexpr ((kPlanes & 2u) != 0) second[i] = pixel[1];
      if constexpr ((kPlanes & 4u) != 0) third[i] = pixel[2];
    }
  }
};

// The kernels of the instruction-set files (x86-64 builds only).
extern const FormatKernels kSse2Rgb565;
extern const FormatKernels kSse2Rgb888;
extern const FormatKernels kSsse3Rgb888;
extern const FormatKernels kAvx2Rgb565;
extern const FormatKernels kAvx2Rgb888;
extern const FormatKernels kAvx512Rgb565;
extern const FormatKernels kAvx512Rgb888;

}  // namespace hacq
