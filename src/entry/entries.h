// The module's export and the eleven entries FGInit registers in the class
// record. The work behind each lives with its job: the slots in state/, open
// and close in connection/, the grabs in grab/, parameters in params/ and
// the information queries in info/.
#pragma once

#include "halcon_interface.h"

#if defined(_WIN32)
#define HACQ_EXPORT __declspec(dllexport)
#else
#define HACQ_EXPORT __attribute__((visibility("default")))
#endif

// The module's only export.
extern "C" HACQ_EXPORT Herror FGInit(Hproc_handle unused, ClassRecord* record);

namespace hacq {

// The entries the class record holds. Their pointer types have C language
// linkage, so the entries have it too; like everything but FGInit they are
// not exported. None lets an exception out (entries.cpp): an operation then
// answers 5302, the open request a refusal.
extern "C" {
InstanceRecord** FGOpenRequest(Hproc_handle proc_id, InstanceRecord* instance) noexcept;
Herror FGOpen(Hproc_handle proc_id, InstanceRecord* instance) noexcept;
Herror FGClose(Hproc_handle proc_id, InstanceRecord* instance) noexcept;
Herror FGGrab(Hproc_handle proc_id, InstanceRecord* instance, HostImage* images,
              int32_t* num) noexcept;
Herror FGGrabStartAsync(Hproc_handle proc_id, InstanceRecord* instance, double maxDelay) noexcept;
Herror FGGrabAsync(Hproc_handle proc_id, InstanceRecord* instance, double maxDelay,
                   HostImage* images, int32_t* num) noexcept;
Herror FGGrabData(Hproc_handle proc_id, InstanceRecord* instance, HostImage** image,
                  int32_t** num_channel, int32_t* num_image, void** region, int32_t* num_region,
                  void** contour, int32_t* num_contour, void** data, int32_t* num_data) noexcept;
Herror FGGrabDataAsync(Hproc_handle proc_id, InstanceRecord* instance, double maxDelay,
                       HostImage** image, int32_t** num_channel, int32_t* num_image, void** region,
                       int32_t* num_region, void** contour, int32_t* num_contour, void** data,
                       int32_t* num_data) noexcept;
Herror FGInfo(Hproc_handle proc_id, int32_t query, const char** info, HostValue** values,
              int32_t* numValues) noexcept;
Herror FGSetParam(Hproc_handle proc_id, InstanceRecord* instance, const char* name,
                  const HostValue* values, int32_t count) noexcept;
Herror FGGetParam(Hproc_handle proc_id, InstanceRecord* instance, const char* name,
                  HostValue* values, int32_t* count) noexcept;
}  // extern "C"

}  // namespace hacq
