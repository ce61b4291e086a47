// Grab operations. Not built yet: answer "unknown" without touching anything.
#include "host/operations.h"

namespace hacq {

// Answers all five grab operations with the constant H_ERR_FG_UNKNOWN_NAME (5321). The parameters
// are unnamed and unread, so images, counts and lists keep what the caller stored there and must
// not be taken as results after the call.
Herror FGGrab(Hproc_handle, InstanceRecord*, HostImage*, int32_t*) {
  return H_ERR_FG_UNKNOWN_NAME;
}
Herror FGGrabStartAsync(Hproc_handle, InstanceRecord*, double) { return H_ERR_FG_UNKNOWN_NAME; }
Herror FGGrabAsync(Hproc_handle, InstanceRecord*, double, HostImage*, int32_t*) {
  return H_ERR_FG_UNKNOWN_NAME;
}
Herror FGGrabData(Hproc_handle, InstanceRecord*, HostImage**, int32_t**, int32_t*, void**,
                  int32_t*, void**, int32_t*, void**, int32_t*) {
  return H_ERR_FG_UNKNOWN_NAME;
}
Herror FGGrabDataAsync(Hproc_handle, InstanceRecord*, double, HostImage**, int32_t**, int32_t*,
                       void**, int32_t*, void**, int32_t*, void**, int32_t*) {
  return H_ERR_FG_UNKNOWN_NAME;
}

}  // namespace hacq
