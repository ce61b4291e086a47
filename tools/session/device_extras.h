// Functions that only the device-library stand-in has, looked up at run
// time in whatever device library the module loaded, so the tool starts
// against a real one too (which simply lacks them).
#pragma once

#include <cstdint>
#include <string>

#include "kyvant_interface.h"

namespace tool {

struct DeviceExtras {
  // The simulated camera's own acquisition thread, for devices opened later.
  void (*setLiveAcquisition)(int32_t on) = nullptr;
  // The simulated camera refuses settings outside the advertised ranges.
  void (*setRangeChecks)(int32_t on) = nullptr;
  // Renders frames of a simulated camera into a stream file, until *stop
  // is set; *recorded is the whole frames the file holds.
  KYVStatus (*recordStream)(const char* path, uint32_t frameMode, int32_t frames, float frameRate,
                            int32_t (*stopAsked)(void), int32_t* recorded) = nullptr;
  // The library's own texts for its statuses.
  const char* (*statusText)(KYVStatus status) = nullptr;
  bool found = false;  // the device library itself was found
};

// Before the module is loaded: makes the device library that the program's
// own search path finds (LD_LIBRARY_PATH first, then the folder the
// install rules point the tool at, where the stand-in sits) the one the
// module gets. Nothing happens where none is found: the module then finds
// its device library as it would in a host. Windows finds DLLs beside the
// program anyway.
void preloadDeviceLibrary();

// Looks in the device library the module has loaded (call after loading
// the module).
DeviceExtras findDeviceExtras();

}  // namespace tool
