// The library's 22 functions: thin adapters from the C interface onto the
// library state and the device model. No exception leaves a function (but
// the ones kyvThrowOnNextCall and kyvThrowOnNthCall plan); a refused
// allocation becomes KYV_ERR_OUT_OF_MEMORY.
#include <cstring>
#include <new>
#include <utility>

#include "device.h"
#include "frame_buffer.h"
#include "kyvant_control.h"
#include "kyvant_interface.h"
#include "library.h"
#include "open_rules.h"
#include "status_text.h"

namespace kyv {

namespace {

template <typename Work>
KYVStatus guarded(Work&& work) {
  try {
    return work();
  } catch (const PlannedThrow&) {
    // The one exception that leaves: a test asked for it.
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
    return KYV_ERR_OUT_OF_MEMORY;
  } catch (...) {
    return KYV_ERR_UNKNOWN;
  }
}

// The common shape of the per-device functions: count the call, answer a
// scripted status instead of the work, refuse a handle that is no open
// device, otherwise let the device do it.
template <typename Work>
KYVStatus onDevice(int32_t function, KYVHandle handle, Work&& work) {
  return guarded([&]() -> KYVStatus {
    const auto scripted = enterCall(function);
    if (scripted) return scripted->status;
    const std::shared_ptr<Device> device = findDevice(handle);
    if (!device) return KYV_ERR_INVALID_HANDLE;
    return work(*device);
  });
}

KYVHandle newHandle(uint64_t id) {
  // Handles are tokens, never reused in a process, so a stale handle is
  // recognised as such instead of reaching a later device.
  return reinterpret_cast<KYVHandle>(static_cast<uintptr_t>(0x4B590000u + id * 0x10u));
}

KYVStatus openDevice(const KYVConfig& config, DeviceSetup setup, KYVHandle* handle) {
  Library& lib = library();
  uint64_t id;
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    id = lib.nextDeviceId++;
    setup.infoEvent = config.infoEvent;
    const Simulation& sim = lib.simulation;
    setup.live = sim.live;
    setup.pacedStream = sim.pacedStreams;
    setup.loopStream = sim.loopStreams;
    setup.firmware = sim.firmware;
    setup.liveEvents = lib.liveEvents;
    setup.frameRate = sim.startFrameRate;
    setup.windowWidth = sim.windowWidth;
    setup.windowHeight = sim.windowHeight;
    setup.rangeChecks = sim.rangeChecks;
    setup.faults = sim.faults;
    setup.seed = config.serialNumber != 0 ? config.serialNumber : sim.seed;
    if (setup.serialNumber == 0) setup.serialNumber = static_cast<uint32_t>(1000 + id);
  }
  const KYVHandle token = newHandle(id);
  auto device = std::make_shared<Device>(token, std::move(setup));
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.devices[token] = device;
  }
  *handle = token;
  device->start();
  return KYV_OK;
}

// A setup for a scripted open that must still leave a device behind: the
// configuration's own if it passes the checks, else a plain camera.
DeviceSetup scriptedSetup(const KYVConfig& config) {
  DeviceSetup setup;
  if (checkConfig(config, setup) == KYV_OK) return setup;
  DeviceSetup plain;
  plain.deviceType = config.deviceType;
  plain.pon = "KV-224-X";
  return plain;
}

// The first scripted frame for this handle or for any handle, handed out;
// null when there is none.
KYVFrame* takeScriptedFrame(KYVHandle handle) {
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  for (auto it = lib.frames.begin(); it != lib.frames.end(); ++it) {
    if (it->handle != nullptr && it->handle != handle) continue;
    KYVFrame* frame = it->frame.release();
    lib.frames.erase(it);
    handOutLocked(frame);
    return frame;
  }
  return nullptr;
}

KYVStatus fetchFrame(KYVHandle handle, KYVFrame** frame, uint32_t timeoutMs) {
  const std::shared_ptr<Device> device = findDevice(handle);
  if (!device) return KYV_ERR_INVALID_HANDLE;
  if (KYVFrame* scripted = takeScriptedFrame(handle)) {
    *frame = scripted;
    return KYV_OK;
  }
  KYVFrame* produced = nullptr;
  const KYVStatus status = device->getFrame(timeoutMs, &produced);
  if (status != KYV_OK) return status;
  handOut(produced);
  *frame = produced;
  return KYV_OK;
}

}  // namespace

}  // namespace kyv

using namespace kyv;

namespace {

// What a failed fetch or record call may leave behind, when the test asks
// for it: never handed out, so never to be released.
KYVFrame strayFrame{};
KYVDeviceInfo strayInfo{};

bool failedStatus(KYVStatus status) {
  return status < KYV_OK || status > KYV_PARTIAL;
}

template <typename Record>
void leaveStray(KYVStatus status, Record** out, Record* stray) {
  if (out == nullptr || !failedStatus(status)) return;
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  if (lib.leavePointerOnFailure) *out = stray;
}

KYVStatus getFrame(KYVHandle handle, KYVFrame** frame, uint32_t timeoutMs) {
  return guarded([&]() -> KYVStatus {
    const auto scripted = enterCall(KYV_FN_GET_FRAME);
    {
      Library& lib = library();
      std::lock_guard<std::mutex> lock(lib.mutex);
      lib.lastFrameHandle = handle;
      lib.lastFrameTimeout = timeoutMs;
    }
    if (scripted) {
      const bool withFrame =
          scripted->flag && (scripted->status == KYV_WARNING || scripted->status == KYV_PARTIAL);
      if (withFrame && frame != nullptr && fetchFrame(handle, frame, timeoutMs) != KYV_OK) {
        *frame = nullptr;
      }
      return scripted->status;
    }
    if (frame == nullptr) return KYV_ERR_INVALID_ARGUMENT;
    return fetchFrame(handle, frame, timeoutMs);
  });
}

}  // namespace

extern "C" {

KYV_API KYVStatus KYVinitConfig(KYVConfig* config) {
  return guarded([&]() -> KYVStatus {
    const auto scripted = enterCall(KYV_FN_INIT_CONFIG);
    if (scripted) return scripted->status;
    if (config == nullptr) return KYV_ERR_INVALID_ARGUMENT;
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    *config = lib.defaults;
    return KYV_OK;
  });
}

KYV_API KYVStatus KYVopen(KYVConfig* config, KYVHandle* handle) {
  return guarded([&]() -> KYVStatus {
    const auto scripted = enterCall(KYV_FN_OPEN);
    if (config != nullptr) {
      // The copy is taken before any check, so a refused open can be
      // inspected as well.
      auto captured = std::make_unique<KyvCapturedConfig>();
      captureConfig(*config, *captured);
      Library& lib = library();
      std::lock_guard<std::mutex> lock(lib.mutex);
      lib.captured = *captured;
    }
    if (scripted && !scripted->flag) return scripted->status;
    if (config == nullptr || handle == nullptr) {
      return scripted ? scripted->status : KYV_ERR_INVALID_ARGUMENT;
    }
    if (scripted) {
      openDevice(*config, scriptedSetup(*config), handle);
      return scripted->status;
    }
    DeviceSetup setup;
    std::string problem;
    const KYVStatus status = checkConfig(*config, setup, &problem);
    if (status != KYV_OK) {
      // As a device library reports why it could not open: through the
      // callback, on the caller's thread, before the status comes back.
      if (!problem.empty() && config->infoEvent != nullptr) {
        config->infoEvent(nullptr, status, problem.c_str());
      }
      return status;
    }
    // A stream that plays only part of what it announces says so first.
    if (!problem.empty() && config->infoEvent != nullptr) {
      config->infoEvent(nullptr, KYV_WARNING, problem.c_str());
    }
    return openDevice(*config, std::move(setup), handle);
  });
}

KYV_API KYVStatus KYVclose(KYVHandle* handle) {
  return guarded([&]() -> KYVStatus {
    // A scripted status is answered, but the device is closed all the same:
    // callers free their slot only once the handle is cleared.
    const auto scripted = enterCall(KYV_FN_CLOSE);
    if (handle == nullptr) return scripted ? scripted->status : KYV_ERR_INVALID_ARGUMENT;
    if (*handle == nullptr) return scripted ? scripted->status : KYV_ERR_INVALID_HANDLE;
    std::shared_ptr<Device> device;
    {
      Library& lib = library();
      std::lock_guard<std::mutex> lock(lib.mutex);
      const auto it = lib.devices.find(*handle);
      if (it != lib.devices.end()) {
        device = it->second;
        lib.devices.erase(it);
      }
    }
    if (!device) return scripted ? scripted->status : KYV_ERR_INVALID_HANDLE;
    device->stop(true);
    device->markCloseReturned();
    *handle = nullptr;
    return scripted ? scripted->status : KYV_OK;
  });
}

KYV_API KYVStatus KYVgetFrame(KYVHandle handle, KYVFrame** frame, uint32_t timeoutMs) {
  const KYVStatus status = getFrame(handle, frame, timeoutMs);
  leaveStray(status, frame, &strayFrame);
  return status;
}

KYV_API KYVStatus KYVfreeFrame(KYVFrame** frame) {
  return guarded([&]() -> KYVStatus {
    // Release functions always release; a scripted status only changes the
    // answer, so that nothing leaks between tests.
    const auto scripted = enterCall(KYV_FN_FREE_FRAME);
    if (frame == nullptr || *frame == nullptr) {
      return scripted ? scripted->status : KYV_ERR_INVALID_ARGUMENT;
    }
    bool known;
    {
      Library& lib = library();
      std::lock_guard<std::mutex> lock(lib.mutex);
      known = lib.liveFrames.erase(*frame) == 1;
      if (!known) ++lib.refusedReleases;
    }
    // A pointer the library did not hand out (or already took back) is left
    // alone rather than freed twice.
    if (!known) return scripted ? scripted->status : KYV_ERR_INVALID_ARGUMENT;
    deleteFrame(*frame);
    *frame = nullptr;
    return scripted ? scripted->status : KYV_OK;
  });
}

KYV_API KYVStatus KYVgetDeviceInfo(KYVHandle handle, KYVDeviceInfo** info) {
  const KYVStatus status =
      onDevice(KYV_FN_GET_DEVICE_INFO, handle, [&](Device& device) -> KYVStatus {
        if (info == nullptr) return KYV_ERR_INVALID_ARGUMENT;
        auto* record = new KYVDeviceInfo{};
        device.fillInfo(*record);
        {
          Library& lib = library();
          std::lock_guard<std::mutex> lock(lib.mutex);
          lib.liveInfos.insert(record);
          ++lib.infosHandedOut;
        }
        *info = record;
        return KYV_OK;
      });
  leaveStray(status, info, &strayInfo);
  return status;
}

KYV_API void KYVfreeDeviceInfo(KYVDeviceInfo* info) {
  guarded([&]() -> KYVStatus {
    enterCall(KYV_FN_FREE_DEVICE_INFO);
    if (info == nullptr) return KYV_OK;
    bool known;
    {
      Library& lib = library();
      std::lock_guard<std::mutex> lock(lib.mutex);
      known = lib.liveInfos.erase(info) == 1;
      if (!known) ++lib.refusedReleases;
    }
    if (known) delete info;
    return KYV_OK;
  });
}

KYV_API uint8_t KYVisConnected(KYVHandle handle) {
  uint8_t connected = 0;
  const KYVStatus status = onDevice(KYV_FN_IS_CONNECTED, handle, [&](Device& device) {
    connected = device.connected();
    return KYV_OK;
  });
  // A scripted status stands for the answer itself (its low 8 bits).
  if (status != KYV_OK && status != KYV_ERR_INVALID_HANDLE) {
    return static_cast<uint8_t>(status);
  }
  return connected;
}

KYV_API KYVStatus KYVsetFrameMode(KYVHandle handle, uint32_t frameMode) {
  return onDevice(KYV_FN_SET_FRAME_MODE, handle,
                  [&](Device& device) { return device.setFrameMode(frameMode); });
}

KYV_API KYVStatus KYVsetIntegrationTime(KYVHandle handle, uint32_t value) {
  return onDevice(KYV_FN_SET_INTEGRATION_TIME, handle,
                  [&](Device& device) { return device.setIntegrationTime(value); });
}

KYV_API KYVStatus KYVgetIntegrationTime(KYVHandle handle, uint32_t* value) {
  return onDevice(KYV_FN_GET_INTEGRATION_TIME, handle,
                  [&](Device& device) { return device.getIntegrationTime(value); });
}

KYV_API KYVStatus KYVsetModulationFrequency(KYVHandle handle, uint32_t value) {
  return onDevice(KYV_FN_SET_MODULATION_FREQUENCY, handle,
                  [&](Device& device) { return device.setModulationFrequency(value); });
}

KYV_API KYVStatus KYVgetModulationFrequency(KYVHandle handle, uint32_t* value) {
  return onDevice(KYV_FN_GET_MODULATION_FREQUENCY, handle,
                  [&](Device& device) { return device.getModulationFrequency(value); });
}

KYV_API KYVStatus KYVsetFrameRate(KYVHandle handle, float value) {
  return onDevice(KYV_FN_SET_FRAME_RATE, handle,
                  [&](Device& device) { return device.setFrameRate(value); });
}

KYV_API KYVStatus KYVgetFrameRate(KYVHandle handle, float* value) {
  return onDevice(KYV_FN_GET_FRAME_RATE, handle,
                  [&](Device& device) { return device.getFrameRate(value); });
}

KYV_API KYVStatus KYVsetGlobalOffset(KYVHandle handle, float value) {
  return onDevice(KYV_FN_SET_GLOBAL_OFFSET, handle,
                  [&](Device& device) { return device.setGlobalOffset(value); });
}

KYV_API KYVStatus KYVgetGlobalOffset(KYVHandle handle, float* value) {
  return onDevice(KYV_FN_GET_GLOBAL_OFFSET, handle,
                  [&](Device& device) { return device.getGlobalOffset(value); });
}

KYV_API KYVStatus KYVreadRegister(KYVHandle handle, uint32_t address, uint32_t* values,
                                  int32_t /*flags*/) {
  return onDevice(KYV_FN_READ_REGISTER, handle,
                  [&](Device& device) { return device.readRegister(address, values); });
}

KYV_API KYVStatus KYVwriteRegister(KYVHandle handle, uint32_t address, uint32_t* values,
                                   int32_t /*flags*/) {
  return onDevice(KYV_FN_WRITE_REGISTER, handle, [&](Device& device) -> KYVStatus {
    if (values == nullptr) return KYV_ERR_INVALID_ARGUMENT;
    return device.writeRegister(address, *values);
  });
}

KYV_API KYVStatus KYVsetLibParam(KYVHandle handle, int32_t number, float value) {
  return onDevice(KYV_FN_SET_LIB_PARAM, handle,
                  [&](Device& device) { return device.setLibParam(number, value); });
}

KYV_API KYVStatus KYVgetLibParam(KYVHandle handle, int32_t number, float* value) {
  return onDevice(KYV_FN_GET_LIB_PARAM, handle,
                  [&](Device& device) { return device.getLibParam(number, value); });
}

KYV_API KYVStatus KYVstatusToString(KYVStatus status, char* text, int32_t size) {
  return guarded([&]() -> KYVStatus {
    const auto scripted = enterCall(KYV_FN_STATUS_TO_STRING);
    bool fails;
    {
      Library& lib = library();
      std::lock_guard<std::mutex> lock(lib.mutex);
      lib.lastStatusTextSize = size;
      fails = lib.statusTextFails;
    }
    if (scripted) return scripted->status;
    if (fails) return KYV_ERR_UNKNOWN;
    if (text == nullptr || size <= 0) return KYV_ERR_INVALID_ARGUMENT;
    const char* known = statusText(status);
    if (known == nullptr) return KYV_ERR_INVALID_ARGUMENT;
    // Cut to the caller's buffer and always terminated.
    const size_t length = std::strlen(known);
    const size_t n =
        length < static_cast<size_t>(size) - 1 ? length : static_cast<size_t>(size) - 1;
    std::memcpy(text, known, n);
    text[n] = '\0';
    return KYV_OK;
  });
}

}  // extern "C"
