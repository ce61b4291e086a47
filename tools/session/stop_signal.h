// SIGINT and SIGTERM (and Ctrl-Break on Windows) stop a command: between
// frames the loops see the request, finish the frame in hand, keep or drop
// their files whole, close the device and print their summary; a second
// signal while they do changes nothing, so it cannot cut a file. During a
// call that cannot be cut short (an open) the process ends at once,
// removing the one temporary file such a call may be writing.
#pragma once

#include <cstdint>

namespace tool {

// Installs the handlers and forgets an earlier request.
void watchStopSignals();
// From now on a file that grows past the process's size limit fails its
// write (EFBIG, as a full disk fails it) instead of ending the process, so
// every command keeps or drops its files whole and says why.
void failWritesPastSizeLimit();
// True once a stop was asked for.
bool interrupted();
// 1 once a stop was asked for, else 0: for a recorder that asks between
// frames, as the loops do.
extern "C" int32_t stopRequested(void);
// "Ctrl-C" or "SIGTERM", for the messages.
const char* stopName();
// The exit status of a command stopped so: 128 + the signal (130, 143).
int stoppedExit();

// While one lives, a stop signal ends the process at once with
// stoppedExit(), after removing `temporary` (when not null; the text must
// outlive the guard), also when it is a second one.
class StopAtOnce {
 public:
  explicit StopAtOnce(const char* temporary = nullptr);
  ~StopAtOnce();
  StopAtOnce(const StopAtOnce&) = delete;
  StopAtOnce& operator=(const StopAtOnce&) = delete;
};

}  // namespace tool
