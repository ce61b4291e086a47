// Translation of device-library statuses into host result codes.
#pragma once

#include "halcon_interface.h"
#include "kyvant_interface.h"

namespace hacq {

// 0 to 2 are success (2), other positive statuses 5302, the library's
// negative statuses their host codes, anything else 5302.
Herror statusToHalconError(KYVStatus status);

}  // namespace hacq
