// The writers of host value records: the value and its type tag, always
// together.
#pragma once

#include <cstdint>

#include "halcon_interface.h"

namespace hacq {

inline void setInt(HostValue& out, int64_t value) {
  out.value.l = value;
  out.type = H_TYPE_INT;
}

inline void setReal(HostValue& out, double value) {
  out.value.d = value;
  out.type = H_TYPE_DOUBLE;
}

inline void setText(HostValue& out, const char* text) {
  out.value.s = text;
  out.type = H_TYPE_STRING;
}

}  // namespace hacq
