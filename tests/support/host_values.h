// Value records as the host builds them for Generic lists and parameter
// values.
#pragma once

#include <cstdint>

#include "halcon_interface.h"

namespace test_support {

inline HostValue intValue(int64_t value) {
  HostValue v{};
  v.value.l = value;
  v.type = H_TYPE_INT;
  return v;
}

inline HostValue realValue(double value) {
  HostValue v{};
  v.value.d = value;
  v.type = H_TYPE_DOUBLE;
  return v;
}

// The record points to `text`, which must outlive it.
inline HostValue textValue(const char* text) {
  HostValue v{};
  v.value.s = text;
  v.type = H_TYPE_STRING;
  return v;
}

}  // namespace test_support
