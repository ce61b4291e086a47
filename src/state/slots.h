// The instance slots the open request hands out, the count of open devices,
// which host thread holds a free slot it was handed, and the lock that
// requests, opens and closes run under, all in one object. A slot handed to
// one host thread is held for that thread until it opens an instance on the
// slot or asks again, so two threads asking at once are never given the
// same slot; the same thread asking twice without an open gets the same
// slot again.
#pragma once

#include <cstdint>
#include <mutex>

#include "state/device_context.h"

namespace hacq {

// A host thread as the system names it; never kNoThread for a live thread.
using ThreadName = uint64_t;
inline constexpr ThreadName kNoThread = 0;

// The calling thread's name.
ThreadName callingThread();

class InstanceSlots {
 public:
  InstanceSlots() = default;
  InstanceSlots(const InstanceSlots&) = delete;
  InstanceSlots& operator=(const InstanceSlots&) = delete;

  // Requests, opens and closes hold it while they work, across the device
  // library's open and close; the event callback never takes it. Every
  // call below is made with it held.
  std::mutex& lock() { return lock_; }

  // Every context cleared, no slot held, no device counted (FGInit).
  void reset();

  // The lowest slot that is free (no device handle stored) and not held by
  // another thread, now held for `caller`, who gives up what it held
  // before; -1 when the open devices already reach the limit or no slot is
  // left.
  int32_t reserve(ThreadName caller);

  // The open on this context's slot has begun: the slot is the open's,
  // whatever its outcome, and no thread holds it any more.
  void commit(const DeviceContext* context);

  // The open left a device in the slot: it counts until its close.
  void countOpened() { ++openCount_; }

  // A close: one open device fewer.
  void release() { --openCount_; }

  int32_t openCount() const { return openCount_; }
  DeviceContext& context(int32_t slot) { return contexts_[slot]; }
  ThreadName holder(int32_t slot) const { return holders_[slot]; }

 private:
  std::mutex lock_;
  DeviceContext contexts_[FG_MAX_INST] = {};
  // The thread each free slot was handed to; kNoThread for a slot nobody
  // holds.
  ThreadName holders_[FG_MAX_INST] = {};
  // Counted by opens and closes, read by the request. A context's handle is
  // written only under the lock too; the operations of an open instance
  // read their own context without it.
  int32_t openCount_ = 0;
};

// The module's slots. They live as long as the module's image, like its
// locks: a device thread may still be inside the event callback at exit.
InstanceSlots& moduleSlots();

// The work behind FGOpenRequest: a free slot for the calling thread, or
// null when every slot is open or held by another thread.
InstanceRecord** requestSlot(Hproc_handle proc_id, InstanceRecord* instance);

}  // namespace hacq
