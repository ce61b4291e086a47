#include "faults.h"

namespace kyv {

namespace {

// SplitMix64's finaliser: every bit of the input reaches every bit of the
// output, so neighbouring indices give unrelated draws.
uint64_t mix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

bool dropsFrame(const Faults& faults, uint32_t seed, uint64_t index) {
  if (faults.dropPercent <= 0) return false;
  const uint64_t draw = mix64((uint64_t{seed} << 32) ^ mix64(index));
  // The top 53 bits as a fraction in [0, 1).
  const double fraction = static_cast<double>(draw >> 11) * (1.0 / 9007199254740992.0);
  return fraction * 100.0 < faults.dropPercent;
}

bool inStall(const Faults& faults, double seconds) {
  return faults.stallAfter >= 0 && seconds >= faults.stallAfter &&
         seconds < faults.stallAfter + faults.stallFor;
}

}  // namespace kyv
