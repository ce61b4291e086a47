// The "firmware_version" answer, composed into the one module-wide text.
#pragma once

#include "halcon_interface.h"
#include "kyvant_interface.h"

namespace hacq {

// Reads the device's record, writes "v<major>.<minor>.<patch>" into the
// shared firmware text, points `out` at it and releases the record. The
// text stays valid until the next firmware get on any instance. Returns the
// translated status of the device call; nothing is written on failure.
Herror getFirmwareVersion(KYVHandle handle, HostValue& out);

}  // namespace hacq
