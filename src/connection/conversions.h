// Value conversions of the Generic list: the reading of integers and
// addresses (rules/generic_values.h), and an address into a host buffer.
#pragma once

#include <cstdint>

#include "halcon_interface.h"
#include "rules/generic_values.h"

namespace hacq {

// A new 4-byte host-local buffer holding the address, or null when the host
// gave no buffer or the text does not parse. The caller owns the buffer and
// releases it with HXFreeLocal.
uint8_t* parseIpAddress(Hproc_handle proc_id, const char* text);

}  // namespace hacq
