// SSE2 loops, the x86-64 baseline: every 64-bit x86 CPU runs them.
#include "pixels/kernels.h"

#if defined(__x86_64__)
#include <emmintrin.h>

namespace hacq {

namespace {

inline __m128i load16(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

template <bool kStream>
inline void store16(uint8_t* at, __m128i value) {
  if constexpr (kStream) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(at), value);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
  }
}

// The three widened fields of eight 16-bit pixels, each in the low byte of
// its lane with the high byte clear, ready to be packed. Repeating a field's
// top bits below it is a multiplication: a 5-bit field f gives
// (f * 33) >> 2, a 6-bit field (f * 65) >> 4; with the field isolated at
// the top of the lane, one high-half multiply does both the widening and
// the shift.
inline __m128i first565(__m128i v) {
  return _mm_mulhi_epu16(_mm_slli_epi16(v, 11), _mm_set1_epi16(264));
}
inline __m128i second565(__m128i v) {
  return _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi16(0x07E0)), _mm_set1_epi16(8320));
}
inline __m128i third565(__m128i v) {
  return _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi16(static_cast<int16_t>(0xF800))),
                         _mm_set1_epi16(264));
}

struct Rgb565 {
  template <unsigned kPlanes, bool kStream>
  static void run(const uint8_t* source, size_t pixels, uint8_t* first, uint8_t* second,
                  uint8_t* third) {
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
      const __m128i lo = load16(source + 2 * i);
      const __m128i hi = load16(source + 2 * i + 16);
      if constexpr ((kPlanes & 1u) != 0) {
        store16<kStream>(first + i, _mm_packus_epi16(first565(lo), first565(hi)));
      }
      if constexpr ((kPlanes & 2u) != 0) {
        store16<kStream>(second + i, _mm_packus_epi16(second565(lo), second565(hi)));
      }
      if constexpr ((kPlanes & 4u) != 0) {
        store16<kStream>(third + i, _mm_packus_epi16(third565(lo), third565(hi)));
      }
    }
    Scalar565::run<kPlanes>(source + 2 * i, pixels - i, first + i, second + i, third + i);
  }
};

// One layer of the byte transpose: interleaving vector q with vector q + 3
// five times over turns 32 packed 3-byte pixels into their three planes
// (without SSSE3 there is no byte shuffle to do it directly).
inline void transposeLayer(__m128i v[6]) {
  const __m128i a0 = _mm_unpacklo_epi8(v[0], v[3]);
  const __m128i a1 = _mm_unpackhi_epi8(v[0], v[3]);
  const __m128i a2 = _mm_unpacklo_epi8(v[1], v[4]);
  const __m128i a3 = _mm_unpackhi_epi8(v[1], v[4]);
  const __m128i a4 = _mm_unpacklo_epi8(v[2], v[5]);
  const __m128i a5 = _mm_unpackhi_epi8(v[2], v[5]);
  v[0] = a0;
  v[1] = a1;
  v[2] = a2;
  v[3] = a3;
  v[4] = a4;
  v[5] = a5;
}

struct Rgb888 {
  template <unsigned kPlanes, bool kStream>
  static void run(const uint8_t* source, size_t pixels, uint8_t* first, uint8_t* second,
                  uint8_t* third) {
    size_t i = 0;
    for (; i + 32 <= pixels; i += 32) {
      const uint8_t* at = source + 3 * i;
      __m128i v[6];
      for (int k = 0; k < 6; ++k) v[k] = load16(at + 16 * k);
      for (int layer = 0; layer < 5; ++layer) transposeLayer(v);
      if constexpr ((kPlanes & 1u) != 0) {
        store16<kStream>(first + i, v[0]);
        store16<kStream>(first + i + 16, v[1]);
      }
      if constexpr ((kPlanes & 2u) != 0) {
        store16<kStream>(second + i, v[2]);
        store16<kStream>(second + i + 16, v[3]);
      }
      if constexpr ((kPlanes & 4u) != 0) {
        store16<kStream>(third + i, v[4]);
        store16<kStream>(third + i + 16, v[5]);
      }
    }
    Scalar888::run<kPlanes>(source + 3 * i, pixels - i, first + i, second + i, third + i);
  }
};

}  // namespace

const FormatKernels kSse2Rgb565 = kernelsOf<Rgb565>();
const FormatKernels kSse2Rgb888 = kernelsOf<Rgb888>();

}  // namespace hacq

#endif
