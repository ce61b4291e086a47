// The module-wide message buffer, the texts printed from it and the device
// library's informational events.
#pragma once

#include <cstddef>
#include <cstdint>

#include "halcon_interface.h"
#include "kyvant_interface.h"

namespace hacq {

constexpr size_t kMessageSize = 1024;

// The last message composed; written only under the message lock.
extern char errorMessage[kMessageSize];

// The routines that write errorMessage: the compose* routines
// and the event callback. Each writes under the message lock, and those
// that print do so in the same step, so no other writer's text can come
// between.

// Composes into errorMessage with the standard formatted print (cut to the
// buffer, always terminated) and prints it when allowed.
void composeAndPrint(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The report of a failed open or frame fetch: the prefix composed from the
// start of errorMessage, then the status's text as the library gives it when
// asked with a size of 30, or its signed decimal number when it has none,
// both cut to the buffer; printed when allowed. Returns the translated
// status.
Herror composeDeviceFailure(const char* prefix, KYVStatus status);

// The callback the device library reports its events through, of the C
// language linkage its pointer type in the configuration has: composes the
// event's line into errorMessage and prints it when allowed. No exception
// leaves it: the event's line is dropped instead.
extern "C" void infoEvent(KYVHandle handle, int32_t status, const char* message) noexcept;

// The routines that leave errorMessage alone.

// True while the host lets messages be printed.
bool printAllowed();

// Hands a fixed text to the host, unchanged, when printing is allowed.
void printFixed(const char* text);

// The info-event line for a tick count, composed into out (cut, terminated).
void formatInfoEventLine(char* out, size_t outSize, uint32_t tick, KYVHandle handle,
                         const char* statusText, const char* message);

// The system's millisecond tick counter.
uint32_t tickCount();

}  // namespace hacq
