// The stand-in's shared state, its reset, call counting and failure plans,
// and the host's simple answers (global-variable access, cache figure).
#include <new>

#include "host_state.h"

// hsReset sets this and HTraceMemory by hand because they live outside Settings, so a changed
// initial value must be changed there too.
HOST_API int32_t HDoLowError = 1;
HOST_API uint8_t HTraceMemory = 0;

namespace hs {

// Never destroyed: the device library's threads may still print while the
// process exits.
std::mutex& hostMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

State& state() {
  static State* instance = new State;
  return *instance;
}

void throwIfPlanned(int32_t function) {
  if (function < 0 || function > HS_FN_PRINT_ERROR_MESSAGE) return;
  int32_t& remaining = state().settings.throwPlans[static_cast<size_t>(function)];
  // Counts down to the picked call: a plan of 3 goes to 2, then 1, and throws on reaching 0. Since
  // 0 also means no plan, each plan fires once.
  if (remaining <= 0 || --remaining > 0) return;
  throw std::bad_alloc();
}

bool plannedFailure(int32_t function, Herror* code) {
  if (function < 0 || function >= HS_FN_COUNT) return false;
  Settings& settings = state().settings;
  // Counted before either plan is looked at, so calls that throw or fail by plan still show in
  // hsCallCount.
  ++settings.calls[function];
  // A throw here leaves the failure plan's countdown untouched for this call.
  throwIfPlanned(function);
  FailPlan& plan = settings.plans[function];
  if (plan.remaining <= 0 || --plan.remaining > 0) return false;
  *code = plan.code;
  return true;
}

}  // namespace hs

using hs::hostMutex;
using hs::state;

extern "C" {

HOST_API void hsReset(void) {
  std::lock_guard<std::mutex> lock(hostMutex());
  // Drops plans, counters, messages, traces and the observer in one assignment; text pointers
  // handed out from the old settings are invalid afterwards. Blocks, images and the pool sit in
  // State and stay.
  state().settings = hs::Settings{};
  HDoLowError = 1;
  HTraceMemory = 0;
}

HOST_API int64_t hsCallCount(int32_t function) {
  std::lock_guard<std::mutex> lock(hostMutex());
  if (function < 0 || function >= HS_FN_COUNT) return 0;
  return state().settings.calls[function];
}

HOST_API void hsFailNthCall(int32_t function, int32_t n, Herror code) {
  std::lock_guard<std::mutex> lock(hostMutex());
  if (function < 0 || function >= HS_FN_COUNT) return;
  // Counted from the next call on, so n = 1 fails the very next one. A new plan replaces a pending
  // one, and n of 0 or less cancels it.
  state().settings.plans[function] = n > 0 ? hs::FailPlan{n, code} : hs::FailPlan{};
}

HOST_API void hsThrowOnNthCall(int32_t function, int32_t n) {
  std::lock_guard<std::mutex> lock(hostMutex());
  if (function < 0 || function > HS_FN_PRINT_ERROR_MESSAGE) return;
  state().settings.throwPlans[static_cast<size_t>(function)] = n > 0 ? n : 0;
}

HOST_API Herror HAccessGlVar(Hproc_handle /*proc_id*/, int32_t var, int32_t mode, void* /*value*/,
                             double /*real*/, const char* /*text*/, const char* /*key*/,
                             int32_t /*index*/) {
  std::lock_guard<std::mutex> lock(hostMutex());
  hs::Settings& settings = state().settings;
  // Stored before the plan check, so a call that fails by plan still leaves its id and mode
  // readable.
  settings.lastGlVarId = var;
  settings.lastGlVarMode = mode;
  Herror planned = H_MSG_OK;
  if (hs::plannedFailure(HS_FN_ACCESS_GL_VAR, &planned)) return planned;
  return H_MSG_OK;
}

HOST_API int32_t hsLastGlVarId(void) {
  std::lock_guard<std::mutex> lock(hostMutex());
  return state().settings.lastGlVarId;
}

HOST_API int32_t hsLastGlVarMode(void) {
  std::lock_guard<std::mutex> lock(hostMutex());
  return state().settings.lastGlVarMode;
}

HOST_API int64_t HGVGet_CPUCache(int32_t /*which*/) {
  std::lock_guard<std::mutex> lock(hostMutex());
  return state().settings.cpuCache;
}

HOST_API void hsSetCPUCache(int64_t figure) {
  std::lock_guard<std::mutex> lock(hostMutex());
  state().settings.cpuCache = figure;
}

}  // extern "C"
