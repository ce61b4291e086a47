// Writes a recording of the simulated camera for the host test: a program
// of its own, so that the test itself never calls the control interface.
//
//   simulator_write_recording FILE FRAMES RATE
#include <cstdio>
#include <cstdlib>

#include "kyvant_control.h"

constexpr uint32_t kDistAmp = 1;  // frame mode: distance and amplitude

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s FILE FRAMES RATE\n", argv[0]);
    return 2;
  }
  const int frames = std::atoi(argv[2]);
  const float rate = static_cast<float>(std::atof(argv[3]));
  const KYVStatus status = kyvRecordStream(argv[1], kDistAmp, frames, rate);
  if (status != KYV_OK) {
    std::fprintf(stderr, "recording %s failed: %s\n", argv[1], kyvStatusText(status));
    return 1;
  }
  return 0;
}
