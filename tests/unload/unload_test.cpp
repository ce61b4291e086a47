// The module loaded and let go again and again, as a host does that frees an
// interface once its last instance has closed: each cycle loads it, calls
// FGInit, opens a camera, grabs while the device library fires a burst of
// info events from its own thread, closes and unloads. Every cycle must
// really unmap the module, and after a warm-up nothing may grow: live host
// blocks and images, the heap, the process's private bytes and its mappings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "acq_host.h"
#include "halcon_control.h"
#include "kyvant_control.h"

#if defined(_WIN32)
#include <windows.h>
// windows.h first: psapi.h needs its types.
#include <psapi.h>
#else
#include <malloc.h>

#include <filesystem>
#include <fstream>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's allocator replaces the C library's, whose figures then say
// nothing; GCC ships the runtime without its headers.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#define HACQ_SANITIZED_HEAP 1
constexpr bool kSanitizedHeap = true;
#else
constexpr bool kSanitizedHeap = false;
#endif

namespace {

constexpr int kWarmUpCycles = 10;
constexpr int kCycles = 100;
constexpr int kEventsPerBurst = 200;

// A line as long as the device library's longest, so each event fills the
// module's message buffer.
const std::string kLongMessage(900, 'e');

// What the process holds, as the system and the allocator see it.
struct Usage {
  int64_t heapBytes = 0;     // allocated and not freed
  int64_t privateBytes = 0;  // memory of the process no other process shares
  int64_t mappings = 0;      // mapped regions
  int64_t handles = 0;       // open handles (file descriptors on Linux)
  // -1: not measured in this build or not given by the system.
  int64_t liveBlocks = 0;  // host blocks handed out and not freed
  int64_t liveImages = 0;
};

#if defined(_WIN32)

bool moduleMapped() {
  return GetModuleHandleW(L"hAcqKyvant.dll") != nullptr;
}

int64_t heapBytes() {
  std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
  const DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
  int64_t busy = 0;
  for (DWORD i = 0; i < count && i < heaps.size(); ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry)) {
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) busy += entry.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return busy;
}

// Committed memory of the process's own regions: what the system counts as
// its private bytes.
int64_t committedPrivate() {
  int64_t bytes = 0;
  MEMORY_BASIC_INFORMATION region{};
  for (const char* at = nullptr;
       VirtualQuery(at, &region, sizeof region) == sizeof region && region.RegionSize > 0;
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
      bytes += static_cast<int64_t>(region.RegionSize);
    }
  }
  return bytes;
}

int64_t privateBytes() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  const bool answered = GetProcessMemoryInfo(
      GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
  // Wine answers 0; then the regions are counted here.
  if (answered && counters.PrivateUsage > 0) return static_cast<int64_t>(counters.PrivateUsage);
  return committedPrivate();
}

// -1 when the system does not say (Wine answers 0).
int64_t handles() {
  DWORD count = 0;
  if (!GetProcessHandleCount(GetCurrentProcess(), &count) || count == 0) return -1;
  return static_cast<int64_t>(count);
}

int64_t mappings() {
  int64_t regions = 0;
  MEMORY_BASIC_INFORMATION region{};
  for (const char* at = nullptr;
       VirtualQuery(at, &region, sizeof region) == sizeof region && region.RegionSize > 0;
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State != MEM_FREE) ++regions;
  }
  return regions;
}

#else

std::vector<std::string> mapLines() {
  std::ifstream maps("/proc/self/maps");
  std::vector<std::string> lines;
  for (std::string line; std::getline(maps, line);) lines.push_back(line);
  return lines;
}

bool moduleMapped() {
  for (const std::string& line : mapLines()) {
    if (line.find("libhAcqKyvant.so") != std::string::npos) return true;
  }
  return false;
}

int64_t heapBytes() {
#if defined(HACQ_SANITIZED_HEAP)
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<int64_t>(mallinfo2().uordblks);
#endif
}

// Private_Clean + Private_Dirty of every mapping, in bytes.
int64_t privateBytes() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  int64_t kib = 0;
  for (std::string line; std::getline(rollup, line);) {
    long long value = 0;
    if (std::sscanf(line.c_str(), "Private_Clean: %lld kB", &value) == 1 ||
        std::sscanf(line.c_str(), "Private_Dirty: %lld kB", &value) == 1) {
      kib += value;
    }
  }
  return kib * 1024;
}

int64_t mappings() {
  return static_cast<int64_t>(mapLines().size());
}

int64_t handles() {
  int64_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

#endif

Usage measure() {
  Usage usage;
  usage.heapBytes = heapBytes();
  // The sanitizer's allocator keeps freed blocks in quarantine and maps its
  // regions as it goes: there the process's memory says nothing about the
  // module. Its own count of live bytes above does.
  usage.privateBytes = kSanitizedHeap ? -1 : privateBytes();
  usage.mappings = kSanitizedHeap ? -1 : mappings();
  usage.handles = handles();
  usage.liveBlocks = hsLiveBlocks();
  usage.liveImages = hsLiveImages();
  return usage;
}

int64_t eventsDelivered = 0;

// One host's whole use of the interface, from load to unload.
void runCycle() {
  ASSERT_FALSE(moduleMapped());
  std::string error;
  acq::Module* module = acq::loadModule("hAcqKyvant", &error);
  ASSERT_NE(module, nullptr) << error;
  ASSERT_EQ(module->initResult, H_MSG_OK);
  acq::Instance* instance = nullptr;
  const Herror opened =
      acq::openDevice(module, std::vector<std::string>{"device_type=2"}, &instance);
  if (opened != H_MSG_OK) acq::freeModule(module);
  ASSERT_EQ(opened, H_MSG_OK);

  std::vector<HostImage> images;
  EXPECT_EQ(acq::grab(module, instance, &images), H_MSG_OK);
  acq::releaseImages(&images);
  // The burst runs on a thread of the device library while the host grabs
  // again; the host closes right after it.
  hsClearMessages();
  kyvFireEventsAsync(kyvLastFrameHandle(), kEventsPerBurst, KYV_WARNING, kLongMessage.c_str());
  EXPECT_EQ(acq::grab(module, instance, &images), H_MSG_OK);
  acq::releaseImages(&images);
  kyvJoinEvents();
  // Every event of the burst printed its line through the module.
  EXPECT_EQ(hsMessageCount(), kEventsPerBurst);
  eventsDelivered += hsMessageCount();
  EXPECT_EQ(acq::closeDevice(module, instance), H_MSG_OK);
  EXPECT_EQ(kyvOpenDevices(), 0);

  EXPECT_TRUE(acq::freeModule(module));
  EXPECT_FALSE(moduleMapped()) << "the module is still mapped after its unload";
  // The host keeps the printed event lines; they are not the module's.
  hsClearMessages();
}

// How much each figure may move over the measured cycles: the allocator's
// and the system's own bookkeeping, far below what one lost block per cycle
// would add up to.
struct Measure {
  const char* name;
  int64_t Usage::*field;
  int64_t slack;
};
constexpr Measure kMeasures[] = {
    {"live host blocks", &Usage::liveBlocks, 0},
    {"live host images", &Usage::liveImages, 0},
    {"heap bytes", &Usage::heapBytes, 8 * 1024},
    {"private bytes", &Usage::privateBytes, 1024 * 1024},
    {"mappings", &Usage::mappings, 2},
    {"handles", &Usage::handles, 0},
};

// Where such growth has come from on Windows: the thread library linked into
// the DLL keeps a record (and a TLS index) for every thread that asks it who
// it is, and nothing gives that back at unload.
#if defined(_WIN32)
constexpr char kWindowsHint[] =
    "; look for a function-local static with a dynamic initialiser, std::this_thread or "
    "std::call_once in the module: each makes the thread library keep a record per thread";
#else
constexpr char kWindowsHint[] = "";
#endif

TEST(Unload, CyclesLeaveNothingBehind) {
  for (int cycle = 0; cycle < kWarmUpCycles; ++cycle) {
    SCOPED_TRACE("warm-up cycle " + std::to_string(cycle));
    ASSERT_NO_FATAL_FAILURE(runCycle());
  }
  const Usage before = measure();
  for (int cycle = kWarmUpCycles; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    ASSERT_NO_FATAL_FAILURE(runCycle());
  }
  const Usage after = measure();
  std::printf("%d unload cycles, %lld info events, the last %d cycles measured:\n", kCycles,
              static_cast<long long>(eventsDelivered), kCycles - kWarmUpCycles);
  for (const Measure& m : kMeasures) {
    if (before.*m.field < 0 || after.*m.field < 0) {
      std::printf("  %-17s not measured here\n", m.name);
      continue;
    }
    const int64_t grown = after.*m.field - before.*m.field;
    std::printf("  %-17s %12lld -> %12lld (%+lld)\n", m.name,
                static_cast<long long>(before.*m.field), static_cast<long long>(after.*m.field),
                static_cast<long long>(grown));
    EXPECT_LE(grown, m.slack) << m.name << " grew over " << (kCycles - kWarmUpCycles)
                              << " load and unload cycles"
                              << (m.field == &Usage::liveBlocks || m.field == &Usage::liveImages
                                      ? ""
                                      : kWindowsHint);
  }
}

}  // namespace
