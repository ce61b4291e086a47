// What an instance's device context holds: the device handle, the grab
// timeout, the addresses the parameters latch and the last firmware text
// (the contexts themselves are the slots', slots.h); and the class record
// FGInit filled, whose instance records point at them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "halcon_interface.h"
#include "kyvant_interface.h"
#include "state/version.h"

namespace hacq {

// "v" and three signed 32-bit numbers with their dots: at most 36
// characters and the terminator.
inline constexpr size_t kFirmwareTextSize = 37;

struct DeviceContext {
  uint32_t grab_timeout;   // milliseconds handed to the frame fetch
  KYVHandle handle;        // null while the slot is free
  uint32_t register_addr;  // latched by "register_addr"
  int32_t lib_param_addr;  // latched by "lib_param_addr"
  // The last "firmware_version" answer of this instance: the host reads it
  // after the get has returned, so it stays until this instance asks again.
  char firmware_text[kFirmwareTextSize] = {};
};

// The class record FGInit filled.
extern ClassRecord* fgClass;

// The context an instance operation works on, as FGOpenRequest linked it.
inline DeviceContext* contextOf(InstanceRecord* instance) {
  return static_cast<DeviceContext*>(instance->context);
}

}  // namespace hacq
