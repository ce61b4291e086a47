// The "firmware_version" answer, composed into the asking instance's text.
#pragma once

#include "halcon_interface.h"
#include "state/device_context.h"

namespace hacq {

// Reads the device's record, writes "v<major>.<minor>.<patch>" into the
// context's firmware text, points `out` at it and releases the record. The
// text stays valid until the next firmware get on the same instance.
// Returns the translated status of the device call; nothing is written on
// failure.
Herror getFirmwareVersion(DeviceContext& context, HostValue& out);

}  // namespace hacq
