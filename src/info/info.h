// The work behind FGInfo.
#pragma once

#include <cstdint>

#include "halcon_interface.h"

namespace hacq {

Herror answerInfo(Hproc_handle proc_id, int32_t query, const char** info, HostValue** values,
                  int32_t* numValues);

}  // namespace hacq
