// The info-event log line and the tick counter it is stamped with.
#include <cinttypes>
#include <cstdio>

#include "messages/message_texts.h"
#include "messages/messages.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

namespace hacq {

void formatInfoEventLine(char* out, size_t outSize, uint32_t tick, KYVHandle handle,
                         const char* statusText, const char* message) {
  const double seconds = static_cast<double>(tick) / 1000.0;
  // The handle as the host's platform prints a pointer: 16 upper-case hex
  // digits, zero-padded, with no prefix of its own after the literal 0x.
  const uint64_t bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
  std::snprintf(out, outSize, msg::kInfoEventLine, seconds, bits, statusText,
                message != nullptr ? message : "");
}

uint32_t tickCount() {
#if defined(_WIN32)
  return static_cast<uint32_t>(GetTickCount());
#else
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);  // wraps after 2^32 ms, as the system's counter does
#endif
}

}  // namespace hacq
