// The kernel sets by instruction set, and the one the module uses: the
// widest the running CPU supports, chosen once when the module is loaded.
// The others stay reachable so that tests can hold each against the rules.
#pragma once

#include <cstdint>

#include "pixels/kernels.h"

namespace hacq {

enum class Isa : int32_t { kScalar = 0, kSse2 = 1, kSsse3 = 2, kAvx2 = 3, kAvx512 = 4 };
inline constexpr int32_t kIsaCount = 5;

struct KernelSet {
  Isa isa;
  const FormatKernels* rgb565;
  const FormatKernels* rgb888;
};

// The kernels of one instruction set; null when the module was built
// without them (x86-64 only) or the running CPU lacks the instructions.
const KernelSet* kernelSet(Isa isa);
// The widest set the running CPU supports.
const KernelSet& selectedKernels();
const char* isaName(Isa isa);

}  // namespace hacq
