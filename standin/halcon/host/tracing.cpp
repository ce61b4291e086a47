// The host's call tracing and error processing, recorded for tests.
#include "host_state.h"

using hs::hostMutex;
using hs::state;

extern "C" {

// Only reports the switch: IOSpyProcCall records whatever reaches it, so honouring the switch is
// up to the caller.
HOST_API uint8_t IOGetSpyProcCallSwitch(void) {
  std::lock_guard<std::mutex> lock(hostMutex());
  return state().settings.spySwitch;
}

HOST_API void hsSetSpySwitch(uint8_t on) {
  std::lock_guard<std::mutex> lock(hostMutex());
  state().settings.spySwitch = on;
}

HOST_API Herror IOSpyProcCall(const char* call, int32_t line, const char* file) {
  std::lock_guard<std::mutex> lock(hostMutex());
  try {
    // The strings are built inside the try block, so a failed allocation becomes an error code and
    // does not leave this C entry point as an exception.
    hs::keep(&state().settings.traces,
             hs::Trace{call != nullptr ? call : "", line, file != nullptr ? file : ""});
  } catch (...) {
    return H_ERR_OUT_OF_MEMORY;
  }
  return H_MSG_OK;
}

HOST_API int32_t hsTraceCount(void) {
  std::lock_guard<std::mutex> lock(hostMutex());
  return static_cast<int32_t>(state().settings.traces.size());
}

HOST_API const char* hsTraceText(int32_t index) {
  std::lock_guard<std::mutex> lock(hostMutex());
  const auto& traces = state().settings.traces;
  // Index 0 is the oldest trace still kept; once kMaxKept is exceeded, each new trace shifts the
  // indices down by one.
  if (index < 0 || static_cast<size_t>(index) >= traces.size()) return nullptr;
  return traces[static_cast<size_t>(index)].text.c_str();
}

HOST_API int32_t hsTraceLine(int32_t index) {
  std::lock_guard<std::mutex> lock(hostMutex());
  const auto& traces = state().settings.traces;
  if (index < 0 || static_cast<size_t>(index) >= traces.size()) return -1;
  return traces[static_cast<size_t>(index)].line;
}

HOST_API const char* hsTraceFile(int32_t index) {
  std::lock_guard<std::mutex> lock(hostMutex());
  const auto& traces = state().settings.traces;
  // Null means no such trace; a trace recorded with a null file gives an empty string.
  if (index < 0 || static_cast<size_t>(index) >= traces.size()) return nullptr;
  return traces[static_cast<size_t>(index)].file.c_str();
}

HOST_API Herror HProcessErr(const char* call, Herror code, int32_t /*line*/, const char* /*file*/) {
  std::lock_guard<std::mutex> lock(hostMutex());
  hs::Settings& settings = state().settings;
  ++settings.processErrCount;
  // Count and code are stored ahead of the text, whose copy may fail, so both are right even then.
  settings.lastProcessErrCode = code;
  try {
    settings.lastProcessErrCall = call != nullptr ? call : "";
  } catch (...) {
    // Keeps an earlier call's text from being paired with the new code.
    settings.lastProcessErrCall.clear();
  }
  // Zero means no override: with 0 set, code 5 comes back as 5; with 7 set, it comes back as 7.
  return settings.processErrResult != 0 ? settings.processErrResult : code;
}

HOST_API int32_t hsProcessErrCount(void) {
  std::lock_guard<std::mutex> lock(hostMutex());
  return state().settings.processErrCount;
}

HOST_API Herror hsLastProcessErrCode(void) {
  std::lock_guard<std::mutex> lock(hostMutex());
  return state().settings.lastProcessErrCode;
}

HOST_API const char* hsLastProcessErrCall(void) {
  std::lock_guard<std::mutex> lock(hostMutex());
  // Points into the stored string, so copy it before the next HProcessErr or hsReset.
  return state().settings.lastProcessErrCall.c_str();
}

HOST_API void hsSetProcessErrResult(Herror result) {
  std::lock_guard<std::mutex> lock(hostMutex());
  state().settings.processErrResult = result;
}

}  // extern "C"
