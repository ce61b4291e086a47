// One table of kernel sets, built from each instruction set's loops, and
// the choice among them by what the running CPU reports.
#include "pixels/dispatch.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace hacq {

namespace {

constexpr FormatKernels kScalarRgb565 = kernelsOf<Scalar565>();
constexpr FormatKernels kScalarRgb888 = kernelsOf<Scalar888>();

// By Isa. A set this build cannot have is left empty.
constexpr KernelSet kBuilt[kIsaCount] = {
    {Isa::kScalar, &kScalarRgb565, &kScalarRgb888},
#if defined(__x86_64__)
    {Isa::kSse2, &kSse2Rgb565, &kSse2Rgb888},
    // The 5-6-5 widening needs no byte shuffle: SSE2's loop serves.
    {Isa::kSsse3, &kSse2Rgb565, &kSsse3Rgb888},
    {Isa::kAvx2, &kAvx2Rgb565, &kAvx2Rgb888},
    {Isa::kAvx512, &kAvx512Rgb565, &kAvx512Rgb888},
#endif
};

constexpr const char* kIsaNames[kIsaCount] = {"scalar", "SSE2", "SSSE3", "AVX2", "AVX-512"};

// The CPU's report already takes the operating system's saving of the
// vector state into account.
bool cpuRuns(Isa isa) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  switch (isa) {
    case Isa::kScalar:
    case Isa::kSse2:  // the x86-64 baseline
      return true;
    case Isa::kSsse3:
      return __builtin_cpu_supports("ssse3");
    case Isa::kAvx2:
      return __builtin_cpu_supports("avx2");
    case Isa::kAvx512:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
             __builtin_cpu_supports("avx512vbmi");
  }
  return false;
#else
  return isa == Isa::kScalar;
#endif
}

using Available = std::array<const KernelSet*, kIsaCount>;

// The sets the running CPU has, by Isa. Worked out on every call (the CPU's
// answers are bits the runtime read at start-up) rather than kept in a
// function-local static: on Windows the thread-safe first use of one makes
// the thread library keep a record for the calling thread that no unload of
// the module gives back.
Available available() {
  Available found{};
  for (size_t i = 0; i < found.size(); ++i) {
    const KernelSet& set = kBuilt[i];
    if (set.rgb565 != nullptr && cpuRuns(static_cast<Isa>(i))) found[i] = &set;
  }
  return found;
}

const KernelSet& widestAvailable() {
  const Available sets = available();
  for (size_t i = sets.size(); i-- > 0;) {
    if (sets[i] != nullptr) return *sets[i];
  }
  return kBuilt[0];
}

// The choice, once made; two threads that both find none make the same one.
// Not a function-local static, for the reason given at available().
std::atomic<const KernelSet*> chosenKernels{nullptr};

// Forces the choice when the module is loaded rather than on the first grab.
[[maybe_unused]] const KernelSet& kChosenAtLoad = selectedKernels();

}  // namespace

const KernelSet* kernelSet(Isa isa) {
  const auto index = static_cast<size_t>(isa);
  const Available sets = available();
  return index < sets.size() ? sets[index] : nullptr;
}

const KernelSet& selectedKernels() {
  const KernelSet* set = chosenKernels.load(std::memory_order_acquire);
  if (set == nullptr) {
    set = &widestAvailable();
    chosenKernels.store(set, std::memory_order_release);
  }
  return *set;
}

const char* isaName(Isa isa) {
  const auto index = static_cast<size_t>(isa);
  return index < std::size(kIsaNames) ? kIsaNames[index] : "unknown";
}

}  // namespace hacq
