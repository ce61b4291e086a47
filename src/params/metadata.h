// The six metadata queries on a parameter, reached through names of the
// form <parameter>_<suffix>.
#pragma once

#include <string_view>

#include "halcon_interface.h"

namespace hacq {

// Each answers from its own table: 2 when `base` is in it, 5321 otherwise
// with nothing written. `base` is a view into the host's name text, which
// stays unchanged.
Herror getParamDescription(Hproc_handle proc_id, InstanceRecord* instance, std::string_view base,
                           HostValue* values, int32_t* count);
Herror getParamRange(Hproc_handle proc_id, InstanceRecord* instance, std::string_view base,
                     HostValue* values, int32_t* count);
Herror getParamValues(Hproc_handle proc_id, InstanceRecord* instance, std::string_view base,
                      HostValue* values, int32_t* count);
Herror getParamAccess(Hproc_handle proc_id, InstanceRecord* instance, std::string_view base,
                      HostValue* values, int32_t* count);
Herror getParamCategory(Hproc_handle proc_id, InstanceRecord* instance, std::string_view base,
                        HostValue* values, int32_t* count);
Herror getParamVisibility(Hproc_handle proc_id, InstanceRecord* instance, std::string_view base,
                          HostValue* values, int32_t* count);

// Splits `name` at its last "_" and hands the base name to the query its
// suffix selects; 5321 when there is no "_" or the suffix is none of the six.
Herror getParamMetadata(Hproc_handle proc_id, InstanceRecord* instance, std::string_view name,
                        HostValue* values, int32_t* count);

}  // namespace hacq
