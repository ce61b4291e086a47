// The eleven operations FGInit registers in the class record.
#pragma once

#include "halcon_interface.h"

#if defined(_WIN32)
#define HACQ_EXPORT __declspec(dllexport)
#else
// Keeps the symbol visible even when the build hides symbols by default.
#define HACQ_EXPORT __attribute__((visibility("default")))
#endif

// The module's only export.
extern "C" HACQ_EXPORT Herror FGInit(Hproc_handle unused, ClassRecord* record);

namespace hacq {

// A granted request returns the address of an entry in fgClass->instance and points
// instance->context at the context with the same index. It returns nullptr when openCount has
// reached FG_MAX_INST, or when the slots still free are held by other threads.
InstanceRecord** FGOpenRequest(Hproc_handle proc_id, InstanceRecord* instance);
Herror FGOpen(Hproc_handle proc_id, InstanceRecord* instance);
Herror FGClose(Hproc_handle proc_id, InstanceRecord* instance);
// A successful call can deliver no image: when the fetch leaves no frame, *num is 0 and the code
// is H_MSG_OK.
Herror FGGrab(Hproc_handle proc_id, InstanceRecord* instance, HostImage* images, int32_t* num);
Herror FGGrabStartAsync(Hproc_handle proc_id, InstanceRecord* instance, double maxDelay);
Herror FGGrabAsync(Hproc_handle proc_id, InstanceRecord* instance, double maxDelay,
                   HostImage* images, int32_t* num);
// The count block is sized for all channels of the frame before those without images are skipped,
// so it may be longer than *num_image says.
Herror FGGrabData(Hproc_handle proc_id, InstanceRecord* instance, HostImage** image,
                  int32_t** num_channel, int32_t* num_image, void** region, int32_t* num_region,
                  void** contour, int32_t* num_contour, void** data, int32_t* num_data);
Herror FGGrabDataAsync(Hproc_handle proc_id, InstanceRecord* instance, double maxDelay,
                       HostImage** image, int32_t** num_channel, int32_t* num_image, void** region,
                       int32_t* num_region, void** contour, int32_t* num_contour, void** data,
                       int32_t* num_data);
// A returned list belongs to the host, but its strings are the module's constants and must not be
// freed or changed.
Herror FGInfo(Hproc_handle proc_id, int32_t query, const char** info, HostValue** values,
              int32_t* numValues);
Herror FGSetParam(Hproc_handle proc_id, InstanceRecord* instance, const char* name,
                  const HostValue* values, int32_t count);
Herror FGGetParam(Hproc_handle proc_id, InstanceRecord* instance, const char* name,
                  HostValue* values, int32_t* count);

}  // namespace hacq
