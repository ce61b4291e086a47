// Building the string lists the information queries hand to the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "halcon_interface.h"

namespace hacq {

// Room for `entries` value records from the host's allocator (the checking
// one while the host traces memory), under trace-and-check. On failure the
// host's code comes back and *list is left as it was.
Herror allocateValueList(Hproc_handle proc_id, size_t entries, HostValue** list);

// A list of `textCount` constant texts, counted as it is filled. When the
// count is not the declared size, the consistency message names the size
// (`declaredName`, e.g. "FG_PARAM_NUM"), is printed while the host allows
// it, and 5330 comes back without the list being handed out. On success
// *values is the list and *numValues its length.
Herror buildStringList(Hproc_handle proc_id, const char* const* texts, int32_t textCount,
                       int32_t declared, const char* declaredName, HostValue** values,
                       int32_t* numValues);

}  // namespace hacq
