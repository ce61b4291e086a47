// Lookups in the name tables.
#include "params/names.h"

namespace hacq {

int32_t findFrameMode(std::string_view name) {
  // First to last, so the lowest number wins should two names ever compare
  // equal without case.
  for (size_t i = 0; i < frameModeNames.size(); ++i) {
    if (equalsIgnoreCase(frameModeNames[i], name)) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace hacq
