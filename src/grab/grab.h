// The work behind the five grab entries.
#pragma once

#include <cstdint>

#include "halcon_interface.h"

namespace hacq {

// Two functions do the fetching: grabImages fills an array the caller provides, while grabData
// allocates its blocks through the host and returns them. The two asynchronous grabs forward to
// these and ignore maxDelay, and startAsyncGrab does nothing, so no call order links it to them.
Herror grabImages(Hproc_handle proc_id, InstanceRecord* instance, HostImage* images, int32_t* num);
Herror startAsyncGrab(Hproc_handle proc_id, InstanceRecord* instance, double maxDelay);
Herror grabImagesAsync(Hproc_handle proc_id, InstanceRecord* instance, double maxDelay,
                       HostImage* images, int32_t* num);
// Read the outputs only after H_MSG_OK, since a failure can leave some already written.
Herror grabData(Hproc_handle proc_id, InstanceRecord* instance, HostImage** image,
                int32_t** num_channel, int32_t* num_image, void** region, int32_t* num_region,
                void** contour, int32_t* num_contour, void** data, int32_t* num_data);
Herror grabDataAsync(Hproc_handle proc_id, InstanceRecord* instance, double maxDelay,
                     HostImage** image, int32_t** num_channel, int32_t* num_image, void** region,
                     int32_t* num_region, void** contour, int32_t* num_contour, void** data,
                     int32_t* num_data);

}  // namespace hacq
