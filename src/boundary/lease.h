// A record of the device library's (a frame, a device-information record,
// the buffers of a configuration), held by the variable the library writes
// and given back when the lease leaves, whichever way: on every return and
// when an exception unwinds through it. The release runs behind the guard:
// it answers nothing, and an exception from it is not looked at.
#pragma once

#include "boundary/guard.h"

namespace hacq {

template <typename Record, typename Release>
class Lease {
 public:
  Lease(Record record, Release release) : record_(record), release_(release) {}
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease() {
    guarded([&] { release_(record_); });
  }

  // The variable itself: the library writes it, and the release is handed
  // this same variable.
  Record& record() { return record_; }

 private:
  Record record_;
  Release release_;
};

}  // namespace hacq
