// Information queries. Not built yet: answers "unknown" without touching
// anything.
#include "host/operations.h"

namespace hacq {

Herror FGInfo(Hproc_handle, int32_t, const char**, HostValue**, int32_t*) {
  return H_ERR_FG_UNKNOWN_NAME;
}

}  // namespace hacq
