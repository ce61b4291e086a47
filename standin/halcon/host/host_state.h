// The host stand-in's state, behind the one lock that every entry point
// takes: the module calls the host from the device library's thread too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "halcon_control.h"

namespace hs {

struct Block {
  size_t size = 0;
  int32_t origin = -1;  // HsFunction that handed it out
  int32_t kind = 0;     // HXAllocMemCheck's kind argument
  int32_t line = -1;
  std::string file;
};

struct ImageBuffer {
  size_t bytes = 0;     // width x height x pixel size
  size_t capacity = 0;  // allocated, a multiple of the alignment
  int64_t serial = 0;
};

struct FailPlan {
  int32_t remaining = 0;  // calls until the failing one; 0: no plan
  Herror code = 0;
};

struct Trace {
  std::string text;
  int32_t line = 0;
  std::string file;
};

// Everything hsReset restores.
struct Settings {
  std::deque<std::string> messages;
  bool echo = true;
  HsMessageObserver observer = nullptr;
  uint8_t spySwitch = 0;
  std::deque<Trace> traces;
  int32_t processErrCount = 0;
  Herror lastProcessErrCode = 0;
  std::string lastProcessErrCall;
  Herror processErrResult = 0;
  std::array<int64_t, HS_FN_COUNT> calls{};
  std::array<FailPlan, HS_FN_COUNT> plans{};
  // Calls until the one that throws, per function and for printing; 0: none.
  std::array<int32_t, HS_FN_COUNT + 1> throwPlans{};
  int32_t lastGlVarId = -1;
  int32_t lastGlVarMode = -1;
  int64_t cpuCache = 16;
  bool poison = true;
  // Bits per pixel HNewImage writes into new records of a type, where a test
  // plays a host whose default differs; -1 keeps the type's own.
  std::map<int32_t, int32_t> imageBits;
};

struct State {
  Settings settings;
  // Survive a reset: memory that is handed out stays handed out.
  std::unordered_map<const void*, Block> blocks;
  std::unordered_map<const void*, ImageBuffer> images;
  std::map<size_t, std::vector<void*>> imagePool;  // by capacity
  int64_t lastImageSerial = 0;
};

// Messages and traces kept for tests; older ones are dropped.
inline constexpr size_t kMaxKept = 10000;
inline constexpr unsigned char kPoisonByte = 0xA5;

// Keeps an item, dropping the oldest beyond kMaxKept.
template <typename T>
void keep(std::deque<T>* kept, T item) {
  kept->push_back(std::move(item));
  if (kept->size() > kMaxKept) kept->pop_front();
}

std::mutex& hostMutex();
// Callers hold hostMutex().
State& state();

// Counts a call of an allocating or creating function and answers whether
// it is the one a failure plan picked; then *code is the planned result.
// Caller holds the lock.
bool plannedFailure(int32_t function, Herror* code);

// Throws std::bad_alloc when a throw plan picked this call of `function`
// (an HsFunction or HS_FN_PRINT_ERROR_MESSAGE). Caller holds the lock.
void throwIfPlanned(int32_t function);

// A tracked block of the size, poisoned when poisoning is on; null when the
// system refuses. Caller holds the lock.
void* allocateBlock(size_t size, int32_t origin, const char* file, int32_t line, int32_t kind);

}  // namespace hs
