// The host's low-level error output: printed to standard error and kept for
// tests to read.
#include <cstdio>

#include "host_state.h"

using hs::hostMutex;
using hs::state;

extern "C" {

HOST_API void IOPrintErrorMessage(const char* text) {
  std::lock_guard<std::mutex> lock(hostMutex());
  hs::throwIfPlanned(HS_FN_PRINT_ERROR_MESSAGE);
  const char* shown = text != nullptr ? text : "";
  hs::Settings& settings = state().settings;
  try {
    hs::keep(&settings.messages, std::string(shown));
  } catch (...) {
    // A message that cannot be kept is still printed.
  }
  // Printed under the lock so that lines from several threads stay whole.
  if (settings.echo) std::fprintf(stderr, "%s\n", shown);
  if (settings.observer != nullptr) settings.observer(shown);
}

HOST_API int32_t hsMessageCount(void) {
  std::lock_guard<std::mutex> lock(hostMutex());
  return static_cast<int32_t>(state().settings.messages.size());
}

HOST_API const char* hsMessage(int32_t index) {
  std::lock_guard<std::mutex> lock(hostMutex());
  const auto& messages = state().settings.messages;
  if (index < 0 || static_cast<size_t>(index) >= messages.size()) return nullptr;
  return messages[static_cast<size_t>(index)].c_str();
}

HOST_API const char* hsLastMessage(void) {
  std::lock_guard<std::mutex> lock(hostMutex());
  const auto& messages = state().settings.messages;
  return messages.empty() ? "" : messages.back().c_str();
}

HOST_API void hsClearMessages(void) {
  std::lock_guard<std::mutex> lock(hostMutex());
  state().settings.messages.clear();
}

HOST_API void hsSetMessageObserver(HsMessageObserver observer) {
  std::lock_guard<std::mutex> lock(hostMutex());
  state().settings.observer = observer;
}

HOST_API void hsSetEcho(int32_t on) {
  std::lock_guard<std::mutex> lock(hostMutex());
  state().settings.echo = on != 0;
}

}  // extern "C"
