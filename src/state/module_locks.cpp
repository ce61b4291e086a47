// The locks live in storage whose destructor never destroys them. On Linux
// std::mutex has a constexpr constructor and no destructor of its own, so
// they are constant-initialised and nothing runs at exit. On Windows the
// thread library's mutex is set up by its constructor (at load, before any
// entry of the module can run) and its destructor frees what the library
// allocated for it; left to the compiler, that destructor would run at
// exit or unload while a device thread may still be inside infoEvent.
#include "state/module_locks.h"

#include <type_traits>

namespace hacq {

namespace {

// Holds a T whose destructor is never run by the compiler. A T with nothing
// to destroy is held plainly, so that not even an empty destructor is
// registered to run at exit or unload.
template <typename T, bool = std::is_trivially_destructible<T>::value>
union Unending {
  constexpr Unending() : value() {}
  T value;
};

template <typename T>
union Unending<T, false> {
  constexpr Unending() : value() {}
  ~Unending() {}
  T value;
};

Unending<std::mutex> messageMutex;
Unending<std::mutex> moduleMutex;

}  // namespace

std::mutex& messageLock() {
  return messageMutex.value;
}

std::mutex& moduleLock() {
  return moduleMutex.value;
}

void releaseModuleLocks() {
  // Only the unload calls this: no instance is open and no device thread
  // can reach the module any more.
  messageMutex.value.~mutex();
  moduleMutex.value.~mutex();
}

}  // namespace hacq
