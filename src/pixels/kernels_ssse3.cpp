// SSSE3 loops: the byte shuffle gathers a plane of 3-byte pixels directly,
// where SSE2 needs five layers of interleaving. The 5-6-5 widening needs no
// byte shuffle, so this set uses the SSE2 loop for it. Built as target
// functions and used only where the CPU reports SSSE3.
#include "pixels/kernels.h"

#if defined(__x86_64__)
#include <tmmintrin.h>

#include <array>

#define HACQ_SSSE3 __attribute__((target("ssse3")))
#define HACQ_SSSE3_INLINE __attribute__((target("ssse3"), always_inline)) inline

namespace hacq {

namespace {

struct Bytes16 {
  alignas(16) uint8_t b[16];
};

// Byte shuffle that gathers plane `plane` of 16 packed 3-byte pixels from
// their 16-byte part `part` (0, 1, 2); bytes from other parts are zeroed.
constexpr Bytes16 gatherMask(int plane, int part) {
  Bytes16 mask{};
  for (int i = 0; i < 16; ++i) {
    const int at = 3 * i + plane - 16 * part;
    mask.b[i] = (at >= 0 && at < 16) ? static_cast<uint8_t>(at) : uint8_t{0x80};
  }
  return mask;
}

constexpr std::array<std::array<Bytes16, 3>, 3> kGather = {{
    {{gatherMask(0, 0), gatherMask(0, 1), gatherMask(0, 2)}},
    {{gatherMask(1, 0), gatherMask(1, 1), gatherMask(1, 2)}},
    {{gatherMask(2, 0), gatherMask(2, 1), gatherMask(2, 2)}},
}};

HACQ_SSSE3_INLINE __m128i load16(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

template <bool kStream>
HACQ_SSSE3_INLINE void store16(uint8_t* at, __m128i value) {
  if constexpr (kStream) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(at), value);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
  }
}

template <int kPlane>
HACQ_SSSE3_INLINE __m128i gatherPlane(__m128i part0, __m128i part1, __m128i part2) {
  const auto& masks = kGather[kPlane];
  const __m128i from0 = _mm_shuffle_epi8(part0, load16(masks[0].b));
  const __m128i from1 = _mm_shuffle_epi8(part1, load16(masks[1].b));
  const __m128i from2 = _mm_shuffle_epi8(part2, load16(masks[2].b));
  return _mm_or_si128(_mm_or_si128(from0, from1), from2);
}

struct Rgb888 {
  template <unsigned kPlanes, bool kStream>
  HACQ_SSSE3 static void run(const uint8_t* source, size_t pixels, uint8_t* first, uint8_t* second,
                             uint8_t* third) {
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
      const uint8_t* at = source + 3 * i;
      const __m128i part0 = load16(at);
      const __m128i part1 = load16(at + 16);
      const __m128i part2 = load16(at + 32);
      if constexpr ((kPlanes & 1u) != 0) {
        store16<kStream>(first + i, gatherPlane<0>(part0, part1, part2));
      }
      if constexpr ((kPlanes & 2u) != 0) {
        store16<kStream>(second + i, gatherPlane<1>(part0, part1, part2));
      }
      if constexpr ((kPlanes & 4u) != 0) {
        store16<kStream>(third + i, gatherPlane<2>(part0, part1, part2));
      }
    }
    Scalar888::run<kPlanes>(source + 3 * i, pixels - i, first + i, second + i, third + i);
  }
};

}  // namespace

const FormatKernels kSsse3Rgb888 = kernelsOf<Rgb888>();

}  // namespace hacq

#endif
