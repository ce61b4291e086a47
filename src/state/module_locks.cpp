// The locks live in storage whose destructor never destroys them. On Linux
// std::mutex has a constexpr constructor and no destructor of its own, so
// they are constant-initialised and nothing runs at exit. On Windows the
// thread library's mutex is set up by its constructor (at load, before any
// entry of the module can run) and its destructor frees what the library
// allocated for it; left to the compiler, that destructor would run at
// exit or unload while a device thread may still be inside infoEvent.
#include "state/module_locks.h"

#include "state/slots.h"
#include "state/unending.h"

namespace hacq {

namespace {

Unending<std::mutex> messageMutex;

}  // namespace

std::mutex& messageLock() {
  return messageMutex.value;
}

void releaseModuleLocks() {
  // Only the unload calls this: no instance is open and no device thread
  // can reach the module any more.
  messageMutex.value.~mutex();
  moduleSlots().lock().~mutex();
}

}  // namespace hacq
