#include "stop_signal.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace tool {

namespace {

// Written by the handler, on whatever thread takes the signal (on Windows
// one of the runtime's own), and read by the loops on theirs: atomics, and
// lock-free ones, the only kind a signal handler may touch.
std::atomic<int> stopNumber{0};
std::atomic<bool> atOnce{false};
std::atomic<bool> repeatSaid{false};
std::atomic<const char*> atOnceTemporary{nullptr};
static_assert(std::atomic<int>::is_always_lock_free, "the stop flag must be lock-free");
static_assert(std::atomic<bool>::is_always_lock_free, "the at-once flags must be lock-free");
static_assert(std::atomic<const char*>::is_always_lock_free,
              "the at-once temporary must be lock-free");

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
  if (stopNumber.load() != 0 && !atOnce.load()) {
    // The command is finishing the frame in hand and its files: ending the
    // process now would cut them. Said once.
    if (!repeatSaid.exchange(true)) {
      static const char kText[] =
          "kyvant: stopping already; finishing the frame in hand and the files\n";
      writeError(kText, sizeof kText - 1);
    }
#if defined(_WIN32)
    std::signal(signal, onStop);
#endif
    return;
  }
  if (atOnce.load()) {
    // Only calls a signal handler may make: unlink, write, _exit.
    const char* temporary = atOnceTemporary.load();
#if defined(_WIN32)
    if (temporary != nullptr) _unlink(temporary);
#else
    if (temporary != nullptr) unlink(temporary);
#endif
    static const char kText[] = "kyvant: stopped at once by a signal\n";
    writeError(kText, sizeof kText - 1);
    _exit(exitFor(signal));
  }
  stopNumber.store(signal);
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
  stopNumber.store(0);
  repeatSaid.store(false);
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
  return stopNumber.load() != 0;
}

int32_t stopRequested(void) {
  return stopNumber.load() != 0 ? 1 : 0;
}

const char* stopName() {
  return stopNumber.load() == SIGTERM ? "SIGTERM" : "Ctrl-C";
}

int stoppedExit() {
  return exitFor(stopNumber.load());
}

StopAtOnce::StopAtOnce(const char* temporary) {
  atOnceTemporary.store(temporary);
  atOnce.store(true);
  // A request that came just before is carried out now.
  const int asked = stopNumber.load();
  if (asked != 0) std::raise(asked);
}

StopAtOnce::~StopAtOnce() {
  atOnce.store(false);
  atOnceTemporary.store(nullptr);
}

}  // namespace tool
