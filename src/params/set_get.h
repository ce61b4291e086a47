// The work behind FGSetParam and FGGetParam.
#pragma once

#include <cstdint>

#include "halcon_interface.h"

namespace hacq {

Herror setParam(Hproc_handle proc_id, InstanceRecord* instance, const char* name,
                const HostValue* values, int32_t count);
Herror getParam(Hproc_handle proc_id, InstanceRecord* instance, const char* name, HostValue* values,
                int32_t* count);

}  // namespace hacq
