// How the three parameters kept in the DeviceContext read back: one place,
// so that a get and the default of a range query always agree.
#pragma once

#include <cstdint>

#include "state/device_context.h"

namespace hacq {

// The 32 bits as an unsigned number.
inline int64_t grabTimeoutValue(const DeviceContext& context) {
  return static_cast<int64_t>(context.grab_timeout);
}

// The 32 bits as an unsigned number.
inline int64_t registerAddrValue(const DeviceContext& context) {
  return static_cast<int64_t>(context.register_addr);
}

// The 32 bits widened with their sign: 4294967295 set reads back as -1.
inline int64_t libParamAddrValue(const DeviceContext& context) {
  return static_cast<int64_t>(context.lib_param_addr);
}

// A set keeps the low 32 bits of the host's 64-bit integer.
inline uint32_t low32(int64_t value) {
  return static_cast<uint32_t>(value);
}

}  // namespace hacq
