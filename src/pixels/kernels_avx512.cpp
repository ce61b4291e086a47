// AVX-512 loops (F, BW, VL and VBMI: the byte permutes gather a plane from
// three vectors directly). Built as target functions and used only where
// the CPU reports all four. Helpers taking vectors are forced inline: a
// 64-byte vector passed or spilled through the stack would need an
// alignment the Windows stack does not give.
#include "pixels/kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <array>

#define HACQ_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))
#define HACQ_AVX512_INLINE \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"), always_inline)) inline

namespace hacq {

namespace {

struct Bytes64 {
  alignas(64) uint8_t b[64];
};

// Byte i of the result is byte 2i of the 128 bytes of two vectors: the low
// bytes of 64 16-bit lanes.
constexpr Bytes64 evenBytes() {
  Bytes64 index{};
  for (int i = 0; i < 64; ++i) index.b[i] = static_cast<uint8_t>(2 * i);
  return index;
}

// Byte i of the result is byte 3i + plane of the 192 bytes of three vectors.
constexpr Bytes64 planeBytes(int plane) {
  Bytes64 index{};
  for (int i = 0; i < 64; ++i) index.b[i] = static_cast<uint8_t>(3 * i + plane);
  return index;
}

// The result bytes of planeBytes(plane) that lie in the third vector.
constexpr uint64_t thirdVectorLanes(int plane) {
  const int firstLane = (128 - plane + 2) / 3;
  return ~uint64_t{0} << firstLane;
}

constexpr Bytes64 kEven = evenBytes();
constexpr std::array<Bytes64, 3> kPlaneBytes = {planeBytes(0), planeBytes(1), planeBytes(2)};
constexpr std::array<uint64_t, 3> kThirdVector = {thirdVectorLanes(0), thirdVectorLanes(1),
                                                  thirdVectorLanes(2)};

HACQ_AVX512_INLINE __m512i load64(const uint8_t* at) {
  return _mm512_loadu_si512(at);
}

template <bool kStream>
HACQ_AVX512_INLINE void store64(uint8_t* at, __m512i value) {
  if constexpr (kStream) {
    _mm512_stream_si512(reinterpret_cast<__m512i*>(at), value);
  } else {
    _mm512_storeu_si512(at, value);
  }
}

// Bits of `ifSet` where `mask` is set, of `ifClear` elsewhere.
HACQ_AVX512_INLINE __m512i bitSelect(__m512i ifSet, __m512i ifClear, __m512i mask) {
  return _mm512_ternarylogic_epi32(ifSet, ifClear, mask, 0xE4);
}

// The widened fields of 32 16-bit pixels, in the low byte of each lane; the
// high bytes are left as they fall, the even-byte permute drops them.
HACQ_AVX512_INLINE __m512i first565(__m512i v) {
  return bitSelect(_mm512_slli_epi16(v, 3), _mm512_srli_epi16(v, 2), _mm512_set1_epi8(0xF8 - 256));
}
HACQ_AVX512_INLINE __m512i second565(__m512i v) {
  return bitSelect(_mm512_srli_epi16(v, 3), _mm512_srli_epi16(v, 9), _mm512_set1_epi8(0xFC - 256));
}
HACQ_AVX512_INLINE __m512i third565(__m512i v) {
  return bitSelect(_mm512_srli_epi16(v, 8), _mm512_srli_epi16(v, 13), _mm512_set1_epi8(0xF8 - 256));
}

HACQ_AVX512_INLINE __m512i lowBytes(__m512i lo, __m512i hi) {
  return _mm512_permutex2var_epi8(lo, load64(kEven.b), hi);
}

struct Rgb565 {
  template <unsigned kPlanes, bool kStream>
  HACQ_AVX512 static void run(const uint8_t* source, size_t pixels, uint8_t* first, uint8_t* second,
                              uint8_t* third) {
    size_t i = 0;
    for (; i + 64 <= pixels; i += 64) {
      __m512i lo = load64(source + 2 * i);
      __m512i hi = load64(source + 2 * i + 64);
      // Keeps each vector in a register: folded into both shifts of a field,
      // every load would be done twice.
      __asm__("" : "+v"(lo), "+v"(hi));
      if constexpr ((kPlanes & 1u) != 0) {
        store64<kStream>(first + i, lowBytes(first565(lo), first565(hi)));
      }
      if constexpr ((kPlanes & 2u) != 0) {
        store64<kStream>(second + i, lowBytes(second565(lo), second565(hi)));
      }
      if constexpr ((kPlanes & 4u) != 0) {
        store64<kStream>(third + i, lowBytes(third565(lo), third565(hi)));
      }
    }
    Scalar565::run<kPlanes>(source + 2 * i, pixels - i, first + i, second + i, third + i);
  }
};

// Plane kPlane of 64 packed 3-byte pixels held in three vectors: a two-source
// permute over the first 128 bytes, then the lanes that lie in the third
// vector taken from it.
template <int kPlane>
HACQ_AVX512_INLINE __m512i gatherPlane(__m512i v0, __m512i v1, __m512i v2) {
  const __m512i index = load64(kPlaneBytes[kPlane].b);
  const __m512i fromFirstTwo = _mm512_permutex2var_epi8(v0, index, v1);
  return _mm512_mask_permutexvar_epi8(fromFirstTwo, kThirdVector[kPlane], index, v2);
}

struct Rgb888 {
  template <unsigned kPlanes, bool kStream>
  HACQ_AVX512 static void run(const uint8_t* source, size_t pixels, uint8_t* first, uint8_t* second,
                              uint8_t* third) {
    size_t i = 0;
    for (; i + 64 <= pixels; i += 64) {
      const uint8_t* at = source + 3 * i;
      const __m512i v0 = load64(at);
      const __m512i v1 = load64(at + 64);
      const __m512i v2 = load64(at + 128);
      if constexpr ((kPlanes & 1u) != 0) store64<kStream>(first + i, gatherPlane<0>(v0, v1, v2));
      if constexpr ((kPlanes & 2u) != 0) store64<kStream>(second + i, gatherPlane<1>(v0, v1, v2));
      if constexpr ((kPlanes & 4u) != 0) store64<kStream>(third + i, gatherPlane<2>(v0, v1, v2));
    }
    Scalar888::run<kPlanes>(source + 3 * i, pixels - i, first + i, second + i, third + i);
  }
};

}  // namespace

const FormatKernels kAvx512Rgb565 = kernelsOf<Rgb565>();
const FormatKernels kAvx512Rgb888 = kernelsOf<Rgb888>();

}  // namespace hacq

#endif
