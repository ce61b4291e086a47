// SIGINT and SIGTERM (and Ctrl-Break on Windows) stop a command: between
// frames the loops see the request, finish or drop their files whole,
// close the device and print their summary; during a call that cannot be
// cut short (an open, the simulated camera's recorder) the process ends at
// once, removing the one temporary file such a call may be writing.
#pragma once

namespace tool {

// Installs the handlers and forgets an earlier request.
void watchStopSignals();
// True once a stop was asked for.
bool interrupted();
// "Ctrl-C" or "SIGTERM", for the messages.
const char* stopName();
// The exit status of a command stopped so: 128 + the signal (130, 143).
int stoppedExit();

// While one lives, a stop signal ends the process at once with
// stoppedExit(), after removing `temporary` (when not null; the text must
// outlive the guard). A second signal always ends the process at once.
class StopAtOnce {
 public:
  explicit StopAtOnce(const char* temporary = nullptr);
  ~StopAtOnce();
  StopAtOnce(const StopAtOnce&) = delete;
  StopAtOnce& operator=(const StopAtOnce&) = delete;
};

}  // namespace tool
