// The module-wide message buffer and the rule for printing it. Host
// operations and the device library's event thread both write the buffer,
// so composing and printing happen under one lock; the lock is never held
// while calling into the device library.
#include "messages/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "boundary/guard.h"
#include "state/module_locks.h"
#include "status/status.h"

namespace hacq {

char errorMessage[kMessageSize];

namespace {

// The status text of a failure report, and its size asked of the library.
constexpr int32_t kFailureTextSize = 30;
// The status text of an event line.
constexpr int32_t kEventTextSize = 100;

// A status's text as the library gives it (asked for with `size`), or its
// signed decimal number when the library has none. Never called with the
// message lock held: the library's own thread may be inside infoEvent.
void statusTextOrNumber(KYVStatus status, int32_t size, char* out, size_t outSize) {
  // The library writes up to `size` bytes; give it a buffer of its own that
  // holds at least that, and keep whatever it leaves terminated.
  char text[128] = {};
  if (size > static_cast<int32_t>(sizeof text)) size = static_cast<int32_t>(sizeof text);
  if (KYVstatusToString(status, text, size) == 0) {
    text[sizeof text - 1] = '\0';
    std::snprintf(out, outSize, "%s", text);
  } else {
    std::snprintf(out, outSize, "%d", status);
  }
}

// Formats at errorMessage + offset; a result that does not fit is cut and
// still terminated. The caller holds the message lock.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 0)))
#endif
void formatAt(size_t offset, const char* format, va_list args) {
  if (offset >= kMessageSize) offset = kMessageSize - 1;
  std::vsnprintf(errorMessage + offset, kMessageSize - offset, format, args);
}

// A status text already asked of the library, written after what the
// buffer holds (cut, still terminated). The caller holds the message lock.
void appendText(const char* text) {
  const size_t at = std::strlen(errorMessage);
  std::snprintf(errorMessage + at, kMessageSize - at, "%s", text);
}

// The caller holds the message lock.
void printLocked() {
  if (printAllowed()) IOPrintErrorMessage(errorMessage);
}

}  // namespace

bool printAllowed() {
  return HDoLowError != 0;
}

void printFixed(const char* text) {
  if (printAllowed()) IOPrintErrorMessage(text);
}

void composeAndPrint(const char* format, ...) {
  std::lock_guard<std::mutex> guard(messageLock());
  va_list args;
  va_start(args, format);
  formatAt(0, format, args);
  va_end(args);
  printLocked();
}

Herror composeDeviceFailure(const char* prefix, KYVStatus status) {
  char text[64];
  statusTextOrNumber(status, kFailureTextSize, text, sizeof text);
  {
    std::lock_guard<std::mutex> guard(messageLock());
    std::snprintf(errorMessage, kMessageSize, "%s", prefix);
    appendText(text);
    printLocked();
  }
  return statusToHalconError(status);
}

extern "C" void infoEvent(KYVHandle handle, int32_t status, const char* message) noexcept {
  // Called on the library's own thread: an event whose line cannot be made
  // or printed is dropped rather than unwinding into the library.
  guarded([&] {
    char text[128];
    statusTextOrNumber(status, kEventTextSize, text, sizeof text);
    const uint32_t tick = tickCount();
    std::lock_guard<std::mutex> guard(messageLock());
    formatInfoEventLine(errorMessage, kMessageSize, tick, handle, text, message);
    printLocked();
  });
}

}  // namespace hacq
