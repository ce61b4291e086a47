#include "stop_signal.h"

#include <csignal>
#include <cstdlib>
#include <type_traits>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace tool {

namespace {

static_assert(std::is_same<std::sig_atomic_t, int>::value, "stopFlag() hands out an int");

volatile std::sig_atomic_t stopNumber = 0;
volatile std::sig_atomic_t atOnce = 0;
volatile std::sig_atomic_t repeatSaid = 0;
const char* volatile atOnceTemporary = nullptr;

int exitFor(int signal) {
  return signal == SIGTERM ? 128 + SIGTERM : 130;
}

void writeError(const char* text, unsigned length) {
#if defined(_WIN32)
  _write(2, text, length);
#else
  // Nothing is left to do when standard error is gone.
  const ssize_t ignored = write(2, text, length);
  (void)ignored;
#endif
}

extern "C" void onStop(int signal) {
  if (stopNumber != 0 && atOnce == 0) {
    // The command is finishing the frame in hand and its files: ending the
    // process now would cut them. Said once.
    if (repeatSaid == 0) {
      repeatSaid = 1;
      static const char kText[] =
          "kyvant: stopping already; finishing the frame in hand and the files\n";
      writeError(kText, sizeof kText - 1);
    }
#if defined(_WIN32)
    std::signal(signal, onStop);
#endif
    return;
  }
  if (atOnce != 0) {
    // Only calls a signal handler may make: unlink, write, _exit.
    const char* temporary = atOnceTemporary;
#if defined(_WIN32)
    if (temporary != nullptr) _unlink(temporary);
#else
    if (temporary != nullptr) unlink(temporary);
#endif
    static const char kText[] = "kyvant: stopped at once by a signal\n";
    writeError(kText, sizeof kText - 1);
    _exit(exitFor(signal));
  }
  stopNumber = signal;
#if defined(_WIN32)
  // The C runtime resets a handler before calling it.
  std::signal(signal, onStop);
#endif
}

void install(int signal) {
#if defined(_WIN32)
  std::signal(signal, onStop);
#else
  struct sigaction action {};
  action.sa_handler = onStop;
  sigemptyset(&action.sa_mask);
  // Reads and writes in progress go on: files are finished, not cut.
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
#endif
}

}  // namespace

void watchStopSignals() {
  stopNumber = 0;
  repeatSaid = 0;
  install(SIGINT);
  install(SIGTERM);
#if defined(SIGBREAK)
  // Ctrl-Break, and what a console sends a process group of its own.
  install(SIGBREAK);
#endif
}

void failWritesPastSizeLimit() {
#if defined(SIGXFSZ)
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

bool interrupted() {
  return stopNumber != 0;
}

const volatile int* stopFlag() {
  return &stopNumber;
}

const char* stopName() {
  return stopNumber == SIGTERM ? "SIGTERM" : "Ctrl-C";
}

int stoppedExit() {
  return exitFor(stopNumber);
}

StopAtOnce::StopAtOnce(const char* temporary) {
  atOnceTemporary = temporary;
  atOnce = 1;
  // A request that came just before is carried out now.
  if (stopNumber != 0) std::raise(stopNumber);
}

StopAtOnce::~StopAtOnce() {
  atOnce = 0;
  atOnceTemporary = nullptr;
}

}  // namespace tool
