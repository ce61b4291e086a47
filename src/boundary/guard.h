// The module's side of its two C boundaries. The host calls the entries of
// the class record and the device library calls the event callback from its
// own threads; an exception unwinding into either ends the host process.
// Every entry therefore runs its work through one of these.
#pragma once

#include <type_traits>

namespace hacq {

// Runs one operation; an exception (a lock that cannot be taken, an
// allocation, a throwing host or library call) ends it with `failure` and
// nothing printed.
template <typename Work>
std::invoke_result_t<Work&> guarded(std::invoke_result_t<Work&> failure, Work&& work) noexcept {
  try {
    return work();
  } catch (...) {
    return failure;
  }
}

// Runs work whose caller receives no result, such as an event's log line:
// on an exception the work is dropped.
template <typename Work>
void guarded(Work&& work) noexcept {
  try {
    work();
  } catch (...) {
  }
}

}  // namespace hacq
