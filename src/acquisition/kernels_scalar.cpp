// The portable kernels: the reference every SIMD set is held against, and
// the path of CPUs the SIMD sets do not cover. No streaming variant; the
// regular kernels stand in for it.
#include "acquisition/kernels.h"

namespace hacq {

namespace {

template <unsigned kPlanes>
void run565(const uint8_t* source, size_t pixels, uint8_t* first, uint8_t* second, uint8_t* third) {
  scalar565<kPlanes>(source, 0, pixels, first, second, third);
}

template <unsigned kPlanes>
void run888(const uint8_t* source, size_t pixels, uint8_t* first, uint8_t* second, uint8_t* third) {
  scalar888<kPlanes>(source, 0, pixels, first, second, third);
}

constexpr KernelSet kScalar = {
    Isa::kScalar,
    {{run565<7>, run565<7>},
     {{run565<1>, run565<1>}, {run565<2>, run565<2>}, {run565<4>, run565<4>}}},
    {{run888<7>, run888<7>},
     {{run888<1>, run888<1>}, {run888<2>, run888<2>}, {run888<4>, run888<4>}}},
};

}  // namespace

const KernelSet* scalarKernels() {
  return &kScalar;
}

}  // namespace hacq
