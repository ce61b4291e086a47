// The instance slots the open request hands out. A slot handed to one host
// thread is held for that thread until it opens an instance on the slot or
// asks again, so two threads asking at once are never given the same slot;
// the same thread asking twice without an open gets the same slot again.
// Requests, opens and closes run under moduleLock().
#pragma once

#include "host/module_state.h"

namespace hacq {

// The open on this slot has begun: no thread holds it any more. The caller
// holds moduleLock().
void releaseSlotHold(const DeviceContext* context);

// No slot is held (FGInit).
void clearSlotHolds();

}  // namespace hacq
