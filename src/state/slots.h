// The instance slots the open request hands out. A slot handed to one host
// thread is held for that thread until it opens an instance on the slot or
// asks again, so two threads asking at once are never given the same slot;
// the same thread asking twice without an open gets the same slot again.
// Requests, opens and closes run under moduleLock().
#pragma once

#include "state/module_state.h"

namespace hacq {

// The work behind FGOpenRequest: a free slot for the calling thread, or
// null when every slot is open or held by another thread.
InstanceRecord** requestSlot(Hproc_handle proc_id, InstanceRecord* instance);

// The open on this slot has begun: no thread holds it any more. The caller
// holds moduleLock().
void releaseSlotHold(const DeviceContext* context);

// No slot is held (FGInit).
void clearSlotHolds();

}  // namespace hacq
