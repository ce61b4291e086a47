// AVX2 loops. Built as target functions, so the rest of the module keeps
// the baseline instruction set; used only where the CPU reports AVX2.
// Helpers taking vectors are forced inline: a 32-byte vector that had to be
// passed or spilled through the stack would need an alignment the Windows
// stack does not give.
#include "pixels/kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <array>

#define HACQ_AVX2 __attribute__((target("avx2")))
#define HACQ_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace hacq {

namespace {

struct Bytes32 {
  alignas(32) uint8_t b[32];
};

// Byte shuffle that gathers plane `plane` of 16 packed 3-byte pixels from
// their 16-byte part `part` (0, 1, 2); bytes from other parts are zeroed.
// Both 128-bit lanes carry the same mask, as the shuffle works per lane.
constexpr Bytes32 gatherMask(int plane, int part) {
  Bytes32 mask{};
  for (int i = 0; i < 16; ++i) {
    const int at = 3 * i + plane - 16 * part;
    const uint8_t index = (at >= 0 && at < 16) ? static_cast<uint8_t>(at) : uint8_t{0x80};
    mask.b[i] = index;
    mask.b[i + 16] = index;
  }
  return mask;
}

constexpr std::array<std::array<Bytes32, 3>, 3> kGather = {{
    {{gatherMask(0, 0), gatherMask(0, 1), gatherMask(0, 2)}},
    {{gatherMask(1, 0), gatherMask(1, 1), gatherMask(1, 2)}},
    {{gatherMask(2, 0), gatherMask(2, 1), gatherMask(2, 2)}},
}};

HACQ_AVX2_INLINE __m256i load32(const uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

template <bool kStream>
HACQ_AVX2_INLINE void store32(uint8_t* at, __m256i value) {
  if constexpr (kStream) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(at), value);
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
  }
}

// The widened fields of 16 pixels, high bytes clear: see the SSE2 kernels
// for the multiplications.
HACQ_AVX2_INLINE __m256i first565(__m256i v) {
  return _mm256_mulhi_epu16(_mm256_slli_epi16(v, 11), _mm256_set1_epi16(264));
}
HACQ_AVX2_INLINE __m256i second565(__m256i v) {
  return _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi16(0x07E0)),
                            _mm256_set1_epi16(8320));
}
HACQ_AVX2_INLINE __m256i third565(__m256i v) {
  return _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi16(static_cast<int16_t>(0xF800))),
                            _mm256_set1_epi16(264));
}

// Packs two vectors of 16-bit lanes (high bytes clear) into 32 bytes in
// pixel order; the pack works per lane, the permute puts the lanes back.
HACQ_AVX2_INLINE __m256i packBytes(__m256i lo, __m256i hi) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
}

struct Rgb565 {
  template <unsigned kPlanes, bool kStream>
  HACQ_AVX2 static void run(const uint8_t* source, size_t pixels, uint8_t* first, uint8_t* second,
                            uint8_t* third) {
    size_t i = 0;
    for (; i + 32 <= pixels; i += 32) {
      const __m256i lo = load32(source + 2 * i);
      const __m256i hi = load32(source + 2 * i + 32);
      if constexpr ((kPlanes & 1u) != 0) {
        store32<kStream>(first + i, packBytes(first565(lo), first565(hi)));
      }
      if constexpr ((kPlanes & 2u) != 0) {
        store32<kStream>(second + i, packBytes(second565(lo), second565(hi)));
      }
      if constexpr ((kPlanes & 4u) != 0) {
        store32<kStream>(third + i, packBytes(third565(lo), third565(hi)));
      }
    }
    Scalar565::run<kPlanes>(source + 2 * i, pixels - i, first + i, second + i, third + i);
  }
};

// 16 bytes at `at` in the low lane, the 16 bytes 48 further on in the high
// lane: the same part of two consecutive groups of 16 pixels.
HACQ_AVX2_INLINE __m256i loadParts(const uint8_t* at) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 48));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

template <int kPlane>
HACQ_AVX2_INLINE __m256i gatherPlane(__m256i part0, __m256i part1, __m256i part2) {
  const auto& masks = kGather[kPlane];
  const __m256i from0 = _mm256_shuffle_epi8(part0, load32(masks[0].b));
  const __m256i from1 = _mm256_shuffle_epi8(part1, load32(masks[1].b));
  const __m256i from2 = _mm256_shuffle_epi8(part2, load32(masks[2].b));
  return _mm256_or_si256(_mm256_or_si256(from0, from1), from2);
}

struct Rgb888 {
  template <unsigned kPlanes, bool kStream>
  HACQ_AVX2 static void run(const uint8_t* source, size_t pixels, uint8_t* first, uint8_t* second,
                            uint8_t* third) {
    size_t i = 0;
    for (; i + 32 <= pixels; i += 32) {
      const uint8_t* at = source + 3 * i;
      const __m256i part0 = loadParts(at);
      const __m256i part1 = loadParts(at + 16);
      const __m256i part2 = loadParts(at + 32);
      if constexpr ((kPlanes & 1u) != 0) {
        store32<kStream>(first + i, gatherPlane<0>(part0, part1, part2));
      }
      if constexpr ((kPlanes & 2u) != 0) {
        store32<kStream>(second + i, gatherPlane<1>(part0, part1, part2));
      }
      if constexpr ((kPlanes & 4u) != 0) {
        store32<kStream>(third + i, gatherPlane<2>(part0, part1, part2));
      }
    }
    Scalar888::run<kPlanes>(source + 3 * i, pixels - i, first + i, second + i, third + i);
  }
};

}  // namespace

const FormatKernels kAvx2Rgb565 = kernelsOf<Rgb565>();
const FormatKernels kAvx2Rgb888 = kernelsOf<Rgb888>();

}  // namespace hacq

#endif
