// Functions that only the device-library stand-in has, looked up at run
// time in whatever device library the module loaded, so the tool starts
// against a real one too (which simply lacks them). Calling any of them
// makes the stand-in treat the process as a test rather than a host
// program, so only a command that needs the stand-in itself does, and says
// so.
#pragma once

#include <cstdint>
#include <string>

#include "kyvant_interface.h"

namespace tool {

struct DeviceExtras {
  // A host program's defaults again, changed by KYVANT_SIMULATION (null
  // text: the variable's value).
  int32_t (*useSimulation)(const char* text) = nullptr;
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
