// The open request's scan over the slots, and which host thread holds a
// slot it was handed but has not opened yet.
#include "state/slots.h"

#include <cstdint>
#include <mutex>

#include "state/module_locks.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace hacq {

namespace {

// A host thread as the system names it; never kNoThread for a live thread.
using ThreadName = uint64_t;
constexpr ThreadName kNoThread = 0;

// Not std::this_thread::get_id(): on Windows that asks the thread library
// linked into the DLL, which then keeps a record for the calling thread that
// no unload of the module gives back.
ThreadName callingThread() {
#if defined(_WIN32)
  return GetCurrentThreadId();
#else
  return static_cast<ThreadName>(pthread_self());
#endif
}

// The thread each free slot was handed to; kNoThread for a slot nobody
// holds. Read and written under moduleLock() only.
ThreadName slotHolder[FG_MAX_INST];

size_t indexOf(const DeviceContext* context) {
  return static_cast<size_t>(context - contextTable);
}

}  // namespace

void releaseSlotHold(const DeviceContext* context) {
  const size_t index = indexOf(context);
  if (index < static_cast<size_t>(FG_MAX_INST)) slotHolder[index] = kNoThread;
}

void clearSlotHolds() {
  for (ThreadName& holder : slotHolder) holder = kNoThread;
}

InstanceRecord** requestSlot(Hproc_handle /*proc_id*/, InstanceRecord* instance) {
  std::lock_guard<std::mutex> guard(moduleLock());
  if (openCount >= FG_MAX_INST) return nullptr;
  const ThreadName caller = callingThread();
  for (int i = 0; i < FG_MAX_INST; ++i) {
    // The slot stays free until the open stores the device's handle in it;
    // until then a slot handed to another thread is that thread's.
    if (contextTable[i].handle != nullptr) continue;
    if (slotHolder[i] != kNoThread && slotHolder[i] != caller) continue;
    // Asking again gives up what the caller held before.
    for (ThreadName& holder : slotHolder) {
      if (holder == caller) holder = kNoThread;
    }
    slotHolder[i] = caller;
    instance->context = &contextTable[i];
    return &fgClass->instance[i];
  }
  return nullptr;
}

}  // namespace hacq
