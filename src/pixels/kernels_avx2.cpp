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

// Plane `plane` of 16 packed 3-byte pixels (48 bytes, held as three 16-byte
// parts in one lane of three vectors) in two steps. Because 3 and 16 have no
// common factor, the 16 bytes of one plane sit at 16 different positions of
// the parts, so two blends gather them into one 16-byte vector (position k
// from the part holding the plane's byte there), and one byte shuffle puts
// them in pixel order. Both 128-bit lanes carry the same masks, as the
// shuffle works per lane.
struct PlaneMasks {
  Bytes32 fromSecond;  // 0x80 where the byte comes from the second part
  Bytes32 fromThird;   // 0x80 where it comes from the third part
  Bytes32 order;       // shuffle: pixel i's byte is at position order[i]
};

constexpr PlaneMasks planeMasks(int plane) {
  PlaneMasks masks{};
  for (int i = 0; i < 16; ++i) {
    const int at = 3 * i + plane;  // byte of pixel i in the 48
    const int part = at / 16;
    const int position = at % 16;
    for (int lane = 0; lane < 32; lane += 16) {
      masks.fromSecond.b[lane + position] = part == 1 ? 0x80 : 0;
      masks.fromThird.b[lane + position] = part == 2 ? 0x80 : 0;
      masks.order.b[lane + i] = static_cast<uint8_t>(position);
    }
  }
  return masks;
}

constexpr std::array<PlaneMasks, 3> kPlaneMasks = {planeMasks(0), planeMasks(1), planeMasks(2)};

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

// The three 16-byte parts of 32 packed 3-byte pixels (96 bytes): part q
// holds bytes 16q to 16q + 15 of the first 16 pixels in its low lane and of
// the next 16 pixels in its high lane.
struct Parts {
  __m256i part[3];
};

HACQ_AVX2_INLINE Parts loadParts(const uint8_t* at) {
  const __m256i v0 = load32(at);       // bytes 0-15 | 16-31
  const __m256i v1 = load32(at + 32);  // bytes 32-47 | 48-63
  const __m256i v2 = load32(at + 64);  // bytes 64-79 | 80-95
  return {{_mm256_blend_epi32(v0, v1, 0xF0), _mm256_permute2x128_si256(v0, v2, 0x21),
           _mm256_blend_epi32(v1, v2, 0xF0)}};
}

template <int kPlane>
HACQ_AVX2_INLINE __m256i gatherPlane(const Parts& parts) {
  const PlaneMasks& masks = kPlaneMasks[kPlane];
  const __m256i fromTwo =
      _mm256_blendv_epi8(parts.part[0], parts.part[1], load32(masks.fromSecond.b));
  const __m256i gathered = _mm256_blendv_epi8(fromTwo, parts.part[2], load32(masks.fromThird.b));
  return _mm256_shuffle_epi8(gathered, load32(masks.order.b));
}

struct Rgb888 {
  template <unsigned kPlanes, bool kStream>
  HACQ_AVX2 static void run(const uint8_t* source, size_t pixels, uint8_t* first, uint8_t* second,
                            uint8_t* third) {
    size_t i = 0;
    for (; i + 32 <= pixels; i += 32) {
      const Parts parts = loadParts(source + 3 * i);
      if constexpr ((kPlanes & 1u) != 0) store32<kStream>(first + i, gatherPlane<0>(parts));
      if constexpr ((kPlanes & 2u) != 0) store32<kStream>(second + i, gatherPlane<1>(parts));
      if constexpr ((kPlanes & 4u) != 0) store32<kStream>(third + i, gatherPlane<2>(parts));
    }
    Scalar888::run<kPlanes>(source + 3 * i, pixels - i, first + i, second + i, third + i);
  }
};

}  // namespace

const FormatKernels kAvx2Rgb565 = kernelsOf<Rgb565>();
const FormatKernels kAvx2Rgb888 = kernelsOf<Rgb888>();

}  // namespace hacq

#endif
