// The open request's scan over the slots, and which host thread holds a
// slot it was handed but has not opened yet.
#include "state/slots.h"

#include "state/unending.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace hacq {

namespace {

Unending<InstanceSlots> slots;

}  // namespace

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

void InstanceSlots::reset() {
  for (DeviceContext& context : contexts_) context = DeviceContext{};
  for (ThreadName& holder : holders_) holder = kNoThread;
  openCount_ = 0;
}

int32_t InstanceSlots::reserve(ThreadName caller) {
  if (openCount_ >= FG_MAX_INST) return -1;
  for (int32_t i = 0; i < FG_MAX_INST; ++i) {
    // The slot stays free until the open stores the device's handle in it;
    // until then a slot handed to another thread is that thread's.
    if (contexts_[i].handle != nullptr) continue;
    if (holders_[i] != kNoThread && holders_[i] != caller) continue;
    // Asking again gives up what the caller held before.
    for (ThreadName& holder : holders_) {
      if (holder == caller) holder = kNoThread;
    }
    holders_[i] = caller;
    return i;
  }
  return -1;
}

void InstanceSlots::commit(const DeviceContext* context) {
  const auto index = static_cast<size_t>(context - contexts_);
  if (index < static_cast<size_t>(FG_MAX_INST)) holders_[index] = kNoThread;
}

InstanceSlots& moduleSlots() {
  return slots.value;
}

InstanceRecord** requestSlot(Hproc_handle /*proc_id*/, InstanceRecord* instance) {
  InstanceSlots& table = moduleSlots();
  std::lock_guard<std::mutex> guard(table.lock());
  const int32_t slot = table.reserve(callingThread());
  if (slot < 0) return nullptr;
  instance->context = &table.context(slot);
  return &fgClass->instance[slot];
}

}  // namespace hacq
