// The colour converters' entries: the pass order the host's cache figure
// asks for, streaming stores for outputs too big for the cache, and the
// kernels of the widest instruction set the CPU has, chosen at load time.
#include "acquisition/convert.h"

#include <cstddef>
#include <cstdint>

#include "acquisition/kernels.h"
#include "acquisition/pass_order.h"

namespace hacq {

namespace {

const KernelSet& chooseKernels() {
  if (const KernelSet* set = avx512Kernels()) return *set;
  if (const KernelSet* set = avx2Kernels()) return *set;
  if (const KernelSet* set = ssse3Kernels()) return *set;
  if (const KernelSet* set = sse2Kernels()) return *set;
  return *scalarKernels();
}

Herror convertForHost(ColourFormat format, const uint8_t* source, int64_t pixels, uint8_t* first,
                      uint8_t* second, uint8_t* third) {
  const PassOrder order = hostPassOrder();
  if (pixels <= 0) return H_MSG_OK;
  const size_t count = static_cast<size_t>(pixels);
  convertColour(selectedKernels(), format, order, storesFor(count), source, count, first, second,
                third);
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

Herror unpack565(const uint8_t* source, int64_t pixels, uint8_t* first, uint8_t* second,
                 uint8_t* third) {
  return convertForHost(ColourFormat::kRgb565, source, pixels, first, second, third);
}

Herror split888(const uint8_t* source, int64_t pixels, uint8_t* first, uint8_t* second,
                uint8_t* third) {
  return convertForHost(ColourFormat::kRgb888, source, pixels, first, second, third);
}

}  // namespace hacq
