// The work behind FGOpen and FGClose.
#pragma once

#include "halcon_interface.h"

namespace hacq {

// Opens the device the instance's Generic list names into its context.
Herror openDevice(Hproc_handle proc_id, InstanceRecord* instance);

// Closes the instance's device; the slot is free again once it returns.
Herror closeDevice(Hproc_handle proc_id, InstanceRecord* instance);

}  // namespace hacq
