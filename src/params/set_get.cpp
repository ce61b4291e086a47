// Parameter set and get. Not built yet: answer "unknown" without touching
// anything.
#include "host/operations.h"

namespace hacq {

Herror FGSetParam(Hproc_handle, InstanceRecord*, const char*, const HostValue*, int32_t) {
  return H_ERR_FG_UNKNOWN_NAME;
}
Herror FGGetParam(Hproc_handle, InstanceRecord*, const char*, HostValue*, int32_t*) {
  return H_ERR_FG_UNKNOWN_NAME;
}

}  // namespace hacq
