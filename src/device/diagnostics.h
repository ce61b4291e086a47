// Status translation, the module-wide message buffer and the device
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

// Device-library status to host result code.
Herror statusToHalconError(KYVStatus status);

// A status's text as the library gives it (asked for with `size`), or its
// signed decimal number when the library has none. Never called with the
// message lock held: the library's own thread may be inside infoEvent.
void statusTextOrNumber(KYVStatus status, int32_t size, char* out, size_t outSize);

// Writes the status's text, or its number, into errorMessage from offset on.
void appendStatusText(KYVStatus status, int32_t offset);

// True while the host lets messages be printed.
bool printAllowed();

// Hands a fixed text to the host, unchanged, when printing is allowed.
void printFixed(const char* text);

// Composes into errorMessage with the standard formatted print (cut to the
// buffer, always terminated) and prints it when allowed; one step under the
// message lock.
void composeAndPrint(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Composes into errorMessage without printing.
void compose(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Places a fixed text into errorMessage and prints it when allowed.
void placeAndPrint(const char* text);

// The report of a failed open or frame fetch: the prefix, the status's text
// or number, printed when allowed; returns the translated status.
Herror reportDeviceFailure(const char* prefix, KYVStatus status);

// The info-event line for a tick count, composed into out (cut, terminated).
void formatInfoEventLine(char* out, size_t outSize, uint32_t tick, KYVHandle handle,
                         const char* statusText, const char* message);

// The system's millisecond tick counter.
uint32_t tickCount();

// The callback the device library reports its events through, of the C
// language linkage its pointer type in the configuration has. No exception
// leaves it: the event's line is dropped instead.
extern "C" void infoEvent(KYVHandle handle, int32_t status, const char* message) noexcept;

}  // namespace hacq
