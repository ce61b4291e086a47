// The colour conversion kernels, one set per instruction set, and the
// per-pixel arithmetic they all share. The set the running CPU supports
// best is chosen once when the module is loaded; the others stay reachable
// so that tests can hold each against the scalar reference.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hacq {

enum class Isa : int32_t { kScalar = 0, kSse2 = 1, kSsse3 = 2, kAvx2 = 3, kAvx512 = 4 };
inline constexpr int32_t kIsaCount = 5;

enum class ColourFormat : int32_t { kRgb565 = 0, kRgb888 = 1 };
enum class Stores : int32_t { kRegular = 0, kStreaming = 1 };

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

struct KernelSet {
  Isa isa;
  FormatKernels rgb565;
  FormatKernels rgb888;
};

// The kernels of one instruction set; null when the module was built
// without them (x86-64 only) or the running CPU lacks the instructions.
const KernelSet* kernelSet(Isa isa);
// The widest set the running CPU supports, chosen at load time.
const KernelSet& selectedKernels();
const char* isaName(Isa isa);

// Source bytes per pixel of a colour format.
constexpr size_t sourceBytesPerPixel(ColourFormat format) {
  return format == ColourFormat::kRgb565 ? 2 : 3;
}

// Per-pixel arithmetic, shared by the scalar kernels and the SIMD tails.
// A field is widened to 8 bits by moving it to the top of the byte and
// repeating its highest bits below, so 0 stays 0 and the largest value
// gives 255.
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

// Scalar pixels [begin, end) of the planes selected by kPlanes (bit p for
// plane p); the SIMD kernels finish their tails with these.
template <unsigned kPlanes>
inline void scalar565(const uint8_t* source, size_t begin, size_t end, uint8_t* first,
                      uint8_t* second, uint8_t* third) {
  for (size_t i = begin; i < end; ++i) {
    const uint32_t v = load565(source + 2 * i);
    if constexpr ((kPlanes & 1u) != 0) first[i] = field565<0>(v);
    if constexpr ((kPlanes & 2u) != 0) second[i] = field565<1>(v);
    if constexpr ((kPlanes & 4u) != 0) third[i] = field565<2>(v);
  }
}

template <unsigned kPlanes>
inline void scalar888(const uint8_t* source, size_t begin, size_t end, uint8_t* first,
                      uint8_t* second, uint8_t* third) {
  for (size_t i = begin; i < end; ++i) {
    const uint8_t* pixel = source + 3 * i;
    if constexpr ((kPlanes & 1u) != 0) first[i] = pixel[0];
    if constexpr ((kPlanes & 2u) != 0) second[i] = pixel[1];
    if constexpr ((kPlanes & 4u) != 0) third[i] = pixel[2];
  }
}

// The instruction-set files hand their kernels out through these; each
// answers null where its instructions cannot be built.
const KernelSet* scalarKernels();
const KernelSet* sse2Kernels();
const KernelSet* ssse3Kernels();
const KernelSet* avx2Kernels();
const KernelSet* avx512Kernels();

}  // namespace hacq
