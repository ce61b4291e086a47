// Opening and closing a device. Not built yet: answers "unknown" without
// touching anything.
#include "host/operations.h"

namespace hacq {

Herror FGOpen(Hproc_handle, InstanceRecord*) { return H_ERR_FG_UNKNOWN_NAME; }
Herror FGClose(Hproc_handle, InstanceRecord*) { return H_ERR_FG_UNKNOWN_NAME; }

}  // namespace hacq
