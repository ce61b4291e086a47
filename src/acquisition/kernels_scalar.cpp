// The portable kernels: the reference every SIMD set is held against, and
// the path of CPUs the SIMD sets do not cover. No streaming variant; the
// regular kernels stand in for it.
#include "acquisition/kernels.h"

namespace hacq {

namespace {

void all565(const uint8_t* source, size_t pixels, uint8_t* first, uint8_t* second, uint8_t* third) {
  scalar565<7>(source, 0, pixels, first, second, third);
}

template <int kPlane>
void plane565(const uint8_t* source, size_t pixels, uint8_t* plane) {
  scalar565<1u << kPlane>(source, 0, pixels, plane, plane, plane);
}

void all888(const uint8_t* source, size_t pixels, uint8_t* first, uint8_t* second, uint8_t* third) {
  scalar888<7>(source, 0, pixels, first, second, third);
}

template <int kPlane>
void plane888(const uint8_t* source, size_t pixels, uint8_t* plane) {
  scalar888<1u << kPlane>(source, 0, pixels, plane, plane, plane);
}

constexpr KernelSet kScalar = {
    Isa::kScalar,
    {{all565, all565},
     {{plane565<0>, plane565<0>}, {plane565<1>, plane565<1>}, {plane565<2>, plane565<2>}}},
    {{all888, all888},
     {{plane888<0>, plane888<0>}, {plane888<1>, plane888<1>}, {plane888<2>, plane888<2>}}},
};

}  // namespace

const KernelSet* scalarKernels() {
  return &kScalar;
}

}  // namespace hacq
