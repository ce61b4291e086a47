// The open request's scan over the slots, and which host thread holds a
// slot it was handed but has not opened yet.
#include "host/slots.h"

#include <mutex>
#include <thread>

#include "host/module_locks.h"
#include "host/operations.h"

namespace hacq {

namespace {

// The thread each free slot was handed to; no thread for a slot nobody
// holds. Read and written under moduleLock() only.
std::thread::id slotHolder[FG_MAX_INST];

size_t indexOf(const DeviceContext* context) {
  return static_cast<size_t>(context - contextTable);
}

}  // namespace

void releaseSlotHold(const DeviceContext* context) {
  const size_t index = indexOf(context);
  if (index < static_cast<size_t>(FG_MAX_INST)) slotHolder[index] = std::thread::id();
}

void clearSlotHolds() {
  for (std::thread::id& holder : slotHolder) holder = std::thread::id();
}

InstanceRecord** requestSlot(Hproc_handle /*proc_id*/, InstanceRecord* instance) {
  std::lock_guard<std::mutex> guard(moduleLock());
  if (openCount >= FG_MAX_INST) return nullptr;
  const std::thread::id caller = std::this_thread::get_id();
  for (int i = 0; i < FG_MAX_INST; ++i) {
    // The slot stays free until the open stores the device's handle in it;
    // until then a slot handed to another thread is that thread's.
    if (contextTable[i].handle != nullptr) continue;
    if (slotHolder[i] != std::thread::id() && slotHolder[i] != caller) continue;
    // Asking again gives up what the caller held before.
    for (std::thread::id& holder : slotHolder) {
      if (holder == caller) holder = std::thread::id();
    }
    slotHolder[i] = caller;
    instance->context = &contextTable[i];
    return &fgClass->instance[i];
  }
  return nullptr;
}

}  // namespace hacq
