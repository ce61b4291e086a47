// The control interface for tests and tools: scripts, knobs, counters and
// the state of open devices.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "device.h"
#include "frame_buffer.h"
#include "kyvant_control.h"
#include "library.h"
#include "scene.h"
#include "status_text.h"
#include "stream_file.h"

namespace kyv {

namespace {

// The per-function arrays in the library are indexed with this number, so it is checked while
// still signed: cast to size_t, -1 would become a huge index.
bool validFunction(int32_t function) {
  return function >= 0 && function < KYV_FN_COUNT;
}

// Appends to the function's queue, so scripted results keep the order in which they were pushed;
// an unknown function is ignored. The flag depends on the function: kyvPushOpenStatus() passes
// store_handle through it, kyvPushFrameStatus() passes with_frame, and kyvPushStatus() leaves it
// false.
void pushStatus(int32_t function, KYVStatus status, bool flag) {
  if (!validFunction(function)) return;
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  lib.statuses[static_cast<size_t>(function)].push_back({status, flag});
}

FramePtr scriptedFrame(const KyvScriptChannel* channels, int32_t count) {
  const auto n = static_cast<uint8_t>(count < 0 ? 0 : (count > 255 ? 255 : count));
  FramePtr frame(newFrame(n));
  for (uint8_t i = 0; i < n; ++i) {
    const KyvScriptChannel& from = channels[i];
    if (from.dataFormat == KYV_SCRIPT_NULL_CHANNEL) {
      delete frame->channels[i];
      frame->channels[i] = nullptr;
      continue;
    }
    KYVChannel& to = *frame->channels[i];
    to.channelId = i + 1u;
    to.width = from.width;
    to.height = from.height;
    to.dataFormat = from.dataFormat;
    to.dataLength = from.dataLength;
    const bool nullData = from.data == nullptr && from.bytes == 0;
    uint8_t* data = allocChannelData(to, from.bytes, nullData);
    if (data != nullptr && from.data != nullptr) std::memcpy(data, from.data, from.bytes);
  }
  return frame;
}

// Everything a reset takes out of the library, released outside its lock:
// device threads and event threads may be waiting for that lock.
struct Leftovers {
  std::map<KYVHandle, std::shared_ptr<Device>> devices;
  std::vector<std::thread> eventThreads;
  // These two sets hold raw pointers, which kyvReset() must delete one by one; the devices and
  // scripted frames are released by their owners when this struct goes away.
  std::set<KYVFrame*> frames;
  std::set<KYVDeviceInfo*> infos;
  std::deque<ScriptedFrame> scripted;
};

KYVStatus recordStream(const char* path, uint32_t frameMode, int32_t frames, float frameRate,
                       int32_t (*stopAsked)(void), int32_t* recorded) {
  if (recorded != nullptr) *recorded = 0;
  if (path == nullptr || frames < 1 || static_cast<uint32_t>(frames) > kyvstream::kMaxFrames ||
      !frameModeKnown(frameMode) || !std::isfinite(frameRate) ||
      frameRate < kyvstream::kMinFrameRate || frameRate > kyvstream::kMaxFrameRate) {
    return KYV_ERR_INVALID_ARGUMENT;
  }
  RenderSettings settings;
  settings.frameMode = frameMode;
  settings.frameRate = frameRate;
  {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    settings.seed = lib.simulation.seed;
    // A camera's window, so a test can record small streams.
    settings.windowWidth = lib.simulation.windowWidth;
    settings.windowHeight = lib.simulation.windowHeight;
  }
  StreamWriter writer;
  KYVStatus status = writer.open(path, frameMode, frameRate, static_cast<uint32_t>(frames));
  for (int32_t i = 0; i < frames && status == KYV_OK; ++i) {
    // Asked between frames, so a stop leaves whole frames only.
    if (stopAsked != nullptr && stopAsked() != 0) break;
    FramePtr frame(renderFrame(settings, static_cast<uint32_t>(i)));
    status = writer.write(*frame);
  }
  const KYVStatus finished = writer.finish();
  if (recorded != nullptr) *recorded = static_cast<int32_t>(writer.written());
  return status != KYV_OK ? status : finished;
}

}  // namespace

}  // namespace kyv

using namespace kyv;

extern "C" {

KYV_API void kyvReset(void) {
  takeControl(__func__);
  Leftovers left;
  {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    left.devices.swap(lib.devices);
    left.eventThreads.swap(lib.eventThreads);
    left.frames.swap(lib.liveFrames);
    left.infos.swap(lib.liveInfos);
    left.scripted.swap(lib.frames);
    for (auto& queue : lib.statuses) queue.clear();
    lib.calls.fill(0);
    lib.plans.fill(FailPlan{});
    lib.framesHandedOut = 0;
    lib.infosHandedOut = 0;
    lib.refusedReleases = 0;
    lib.throws.fill(0);
    lib.throwAt.fill(0);
    lib.defaults = factoryDefaults();
    lib.captured = KyvCapturedConfig{};
    lib.statusTextFails = false;
    lib.lastStatusTextSize = 0;
    lib.lastFrameHandle = nullptr;
    lib.lastFrameTimeout = 0;
    lib.simulation = testSimulation();
    lib.leavePointerOnFailure = false;
    lib.liveEvents = LiveEvents{};
    lib.lateEvents = 0;
  }
  for (std::thread& thread : left.eventThreads) thread.join();
  for (auto& entry : left.devices) entry.second->stop(false);
  for (KYVFrame* frame : left.frames) deleteFrame(frame);
  for (KYVDeviceInfo* info : left.infos) delete info;
}

KYV_API void kyvPushStatus(int32_t function, KYVStatus status) {
  takeControl(__func__);
  pushStatus(function, status, false);
}

KYV_API void kyvPushOpenStatus(KYVStatus status, int32_t store_handle) {
  takeControl(__func__);
  pushStatus(KYV_FN_OPEN, status, store_handle != 0);
}

KYV_API void kyvPushFrameStatus(KYVStatus status, int32_t with_frame) {
  takeControl(__func__);
  pushStatus(KYV_FN_GET_FRAME, status, with_frame != 0);
}

KYV_API void kyvFailNthCall(int32_t function, int32_t n, KYVStatus status, int32_t flag) {
  takeControl(__func__);
  if (!validFunction(function)) return;
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  lib.plans[static_cast<size_t>(function)] =
      n > 0 ? FailPlan{n, ScriptedStatus{status, flag != 0}} : FailPlan{};
}

KYV_API void kyvThrowOnNthCall(int32_t function, int32_t n) {
  takeControl(__func__);
  if (!validFunction(function)) return;
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  lib.throwAt[static_cast<size_t>(function)] = n > 0 ? n : 0;
}

KYV_API void kyvThrowOnNextCall(int32_t function) {
  takeControl(__func__);
  if (!validFunction(function)) return;
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  ++lib.throws[static_cast<size_t>(function)];
}

KYV_API void kyvSetStatusTextFails(int32_t on) {
  takeControl(__func__);
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  lib.statusTextFails = on != 0;
}

KYV_API const char* kyvStatusText(KYVStatus status) {
  takeControl(__func__);
  const char* text = statusText(status);
  return text != nullptr ? text : "";
}

KYV_API int64_t kyvCallCount(int32_t function) {
  takeControl(__func__);
  if (!validFunction(function)) return 0;
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  return lib.calls[static_cast<size_t>(function)];
}

KYV_API int32_t kyvLastStatusTextSize(void) {
  takeControl(__func__);
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  return lib.lastStatusTextSize;
}

KYV_API KYVHandle kyvLastFrameHandle(void) {
  takeControl(__func__);
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  return lib.lastFrameHandle;
}

KYV_API uint32_t kyvLastFrameTimeout(void) {
  takeControl(__func__);
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  return lib.lastFrameTimeout;
}

KYV_API int64_t kyvLiveFrames(void) {
  takeControl(__func__);
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  return static_cast<int64_t>(lib.liveFrames.size());
}

KYV_API int64_t kyvLiveDeviceInfos(void) {
  takeControl(__func__);
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  return static_cast<int64_t>(lib.liveInfos.size());
}

KYV_API int64_t kyvFramesHandedOut(void) {
  takeControl(__func__);
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  return lib.framesHandedOut;
}

KYV_API int64_t kyvDeviceInfosHandedOut(void) {
  takeControl(__func__);
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  return lib.infosHandedOut;
}

KYV_API void kyvLeavePointerOnFailure(int32_t on) {
  takeControl(__func__);
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  lib.leavePointerOnFailure = on != 0;
}

KYV_API int64_t kyvRefusedReleases(void) {
  takeControl(__func__);
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  return lib.refusedReleases;
}

KYV_API KYVConfig* kyvInitDefaults(void) {
  takeControl(__func__);
  return &library().defaults;
}

KYV_API const KyvCapturedConfig* kyvLastOpenConfig(void) {
  takeControl(__func__);
  return &library().captured;
}

KYV_API void kyvPushFrame(KYVHandle handle, const KyvScriptChannel* channels, int32_t count) {
  takeControl(__func__);
  if (channels == nullptr && count > 0) return;
  try {
    FramePtr frame = scriptedFrame(channels, count);
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.frames.push_back({handle, std::move(frame)});
  } catch (...) {
    // A script that cannot be stored is dropped; the test sees fewer frames.
  }
}

KYV_API void kyvPushFrameWithoutChannelArray(KYVHandle handle, int32_t count) {
  takeControl(__func__);
  try {
    FramePtr frame(newFrame(0));
    frame->channelCount = static_cast<uint8_t>(count < 0 ? 0 : (count > 255 ? 255 : count));
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.frames.push_back({handle, std::move(frame)});
  } catch (...) {
    // As for kyvPushFrame: a script that cannot be stored is dropped.
  }
}

KYV_API int32_t kyvScriptedFramesLeft(void) {
  takeControl(__func__);
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  return static_cast<int32_t>(lib.frames.size());
}

KYV_API int32_t kyvGetDeviceState(KYVHandle handle, KyvDeviceState* state) {
  takeControl(__func__);
  const std::shared_ptr<Device> device = findDevice(handle);
  if (!device || state == nullptr) return 0;
  *state = device->state();
  return 1;
}

KYV_API void kyvSetFirmware(KYVHandle handle, int32_t major, int32_t minor, int32_t patch) {
  takeControl(__func__);
  if (const auto device = findDevice(handle)) device->setFirmware(major, minor, patch);
}

KYV_API void kyvSetConnected(KYVHandle handle, uint8_t connected) {
  takeControl(__func__);
  if (const auto device = findDevice(handle)) device->setConnected(connected);
}

KYV_API uint32_t kyvRegister(KYVHandle handle, uint32_t address) {
  takeControl(__func__);
  uint32_t value = 0;
  if (const auto device = findDevice(handle)) device->readRegister(address, &value);
  return value;
}

KYV_API float kyvLibParam(KYVHandle handle, int32_t number) {
  takeControl(__func__);
  float value = 0.0f;
  if (const auto device = findDevice(handle)) device->getLibParam(number, &value);
  return value;
}

KYV_API int32_t kyvOpenDevices(void) {
  takeControl(__func__);
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  return static_cast<int32_t>(lib.devices.size());
}

KYV_API void kyvFireEvent(KYVHandle handle, KYVStatus status, const char* message) {
  takeControl(__func__);
  if (const auto device = findDevice(handle)) device->fireEvent(status, message ? message : "");
}

KYV_API void kyvFireEventsAsync(KYVHandle handle, int32_t count, KYVStatus status,
                                const char* message) {
  takeControl(__func__);
  try {
    std::string text = message != nullptr ? message : "";
    std::thread thread([handle, count, status, text = std::move(text)] {
      for (int32_t i = 0; i < count; ++i) {
        // Looked up per event: a device closed meanwhile gets no more.
        const auto device = findDevice(handle);
        if (!device) return;
        device->fireEvent(status, text.c_str());
      }
    });
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.eventThreads.push_back(std::move(thread));
  } catch (...) {
    // No thread could be had: no events.
  }
}

KYV_API int64_t kyvLateEvents(void) {
  takeControl(__func__);
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  return lib.lateEvents;
}

KYV_API void kyvJoinEvents(void) {
  takeControl(__func__);
  std::vector<std::thread> threads;
  {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    threads.swap(lib.eventThreads);
  }
  for (std::thread& thread : threads) thread.join();
}

KYV_API void kyvSetLiveAcquisition(int32_t on) {
  takeControl(__func__);
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  lib.simulation.live = on != 0;
}

KYV_API void kyvSetLiveEvents(int32_t intervalUs, KYVStatus status, int32_t length) {
  takeControl(__func__);
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  lib.liveEvents =
      intervalUs > 0 ? LiveEvents{intervalUs, status, length < 0 ? 0 : length} : LiveEvents{};
}

KYV_API int32_t kyvLiveEventText(uint32_t number, int32_t length, char* text, int32_t size) {
  takeControl(__func__);
  if (text == nullptr || size <= 0) return 0;
  try {
    const std::string made = liveEventText(number, length);
    const size_t n =
        made.size() < static_cast<size_t>(size) - 1 ? made.size() : static_cast<size_t>(size) - 1;
    std::memcpy(text, made.data(), n);
    text[n] = '\0';
    return static_cast<int32_t>(n);
  } catch (...) {
    text[0] = '\0';
    return 0;
  }
}

KYV_API void kyvSetStartFrameRate(float rate) {
  takeControl(__func__);
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  const bool valid =
      std::isfinite(rate) && rate >= kyvstream::kMinFrameRate && rate <= kMaxStartFrameRate;
  lib.simulation.startFrameRate = valid ? rate : kDefaultFrameRate;
}

KYV_API void kyvSetFrameWindow(uint16_t width, uint16_t height) {
  takeControl(__func__);
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  lib.simulation.windowWidth = width;
  lib.simulation.windowHeight = height;
}

KYV_API void kyvSetRangeChecks(int32_t on) {
  takeControl(__func__);
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  lib.simulation.rangeChecks = on != 0;
}

KYV_API int32_t kyvQueuedFrames(KYVHandle handle) {
  takeControl(__func__);
  const auto device = findDevice(handle);
  return device ? device->queuedFrames() : 0;
}

KYV_API void kyvSetSceneSeed(uint32_t seed) {
  takeControl(__func__);
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  lib.simulation.seed = seed;
}

KYV_API int32_t kyvUseSimulation(const char* text) {
  takeControl(__func__);
  Simulation simulation = hostSimulation();
  std::vector<std::string> problems;
  try {
    applySimulationText(text != nullptr ? text : std::getenv("KYVANT_SIMULATION"), simulation,
                        problems);
  } catch (...) {
    return -1;
  }
  for (const std::string& problem : problems) {
    std::fprintf(stderr, "Kyvant stand-in: %s\n", problem.c_str());
  }
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  try {
    useSimulationLocked(lib, simulation);
  } catch (...) {
    return -1;
  }
  return static_cast<int32_t>(problems.size());
}

KYV_API KYVStatus kyvRecordStream(const char* path, uint32_t frameMode, int32_t frames,
                                  float frameRate) {
  return kyvRecordStreamUntil(path, frameMode, frames, frameRate, nullptr, nullptr);
}

KYV_API KYVStatus kyvRecordStreamUntil(const char* path, uint32_t frameMode, int32_t frames,
                                       float frameRate, int32_t (*stopAsked)(void),
                                       int32_t* recorded) {
  takeControl(__func__);
  try {
    return recordStream(path, frameMode, frames, frameRate, stopAsked, recorded);
  } catch (const std::bad_alloc&) {
    return KYV_ERR_OUT_OF_MEMORY;
  } catch (...) {
    return KYV_ERR_UNKNOWN;
  }
}

}  // extern "C"
