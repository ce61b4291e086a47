// How the library's devices behave when they open: the defaults a program
// gets that never calls the control interface (a host program developed
// without a camera), the defaults a test gets from its first control call,
// and the text of KYVANT_SIMULATION that changes the former.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "faults.h"

namespace kyv {

constexpr uint32_t kDefaultSeed = 0x4B590001u;
constexpr float kDefaultFrameRate = 40.0f;
constexpr float kMaxStartFrameRate = 1000.0f;

struct Simulation {
  bool live = false;          // cameras run their own thread at the frame rate
  bool pacedStreams = false;  // streams play at their recorded rate through a queue
  bool loopStreams = true;    // after a stream's last frame its first comes again
  bool rangeChecks = false;   // settings judged against the advertised ranges
  uint32_t seed = kDefaultSeed;
  float startFrameRate = kDefaultFrameRate;
  uint16_t windowWidth = 0;  // 0: the whole picture
  uint16_t windowHeight = 0;
  std::array<int32_t, 3> firmware{{1, 4, 2}};
  Faults faults;  // none unless KYVANT_SIMULATION names them
};

// Today's defaults for tests: frames rendered when asked, streams as fast as
// grabbed, any setting taken.
Simulation testSimulation();
// A camera's behaviour: live frames at the frame rate into the configured
// queue, streams at their recorded rate, settings checked, and firmware
// 0.0.0 so that a host program can tell the stand-in from a camera.
Simulation hostSimulation();

// Applies a KYVANT_SIMULATION text (entries separated by commas, spaces or
// semicolons) to `into`: live | on-demand | seed=N | rate=R | window=WxH |
// end=loop | end=stop, and the faults lose=S[:D] | drop=P | stall=S:D |
// refuse-open=N[:STATUS]. Each entry not understood is left out and
// described in `problems`; the others take effect.
void applySimulationText(const char* text, Simulation& into, std::vector<std::string>& problems);

}  // namespace kyv
