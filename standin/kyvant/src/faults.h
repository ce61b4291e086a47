// The faults a device rehearses for a host program: a connection that is
// lost (and may come back), frames dropped at random, a stall in which no
// frame comes, and opens refused. Each is timed from the device's own open,
// so every device opened under them goes through them again.
#pragma once

#include <cstdint>

#include "kyvant_interface.h"

namespace kyv {

struct Faults {
  double loseAfter = -1;   // seconds after the open the connection is lost; negative: never
  double loseFor = -1;     // seconds until it is back; negative: never
  double dropPercent = 0;  // share of frames dropped, 0 to below 100
  double stallAfter = -1;  // seconds after the open no frame comes...
  double stallFor = 0;     // ...for this long
  // The next opens of the library answer refuseStatus (queued as a pushed
  // status is, when the simulation is taken).
  uint32_t refuseOpens = 0;
  KYVStatus refuseStatus = KYV_ERR_NO_DEVICE;  // what an unreachable camera answers
};

// Whether the device drops the `index`th frame it makes: a fixed draw from
// the seed and the index, so a seed drops the same frames every run.
bool dropsFrame(const Faults& faults, uint32_t seed, uint64_t index);

// Whether `seconds` after the open lie inside the stall.
bool inStall(const Faults& faults, double seconds);

}  // namespace kyv
