// The Generic stage of the open: the instance's Generic list turned into the
// device library's configuration record.
#pragma once

#include "halcon_interface.h"
#include "kyvant_interface.h"

namespace hacq {

// Parses the instance's Generic list into config, which KYVinitConfig has
// filled. Returns 2 with the record filled (also when the list is the host's
// default value or empty, which are not parsed), or 5321, 5325 or 5326 after
// printing the entry's message (when allowed) and releasing the record's
// buffers.
Herror parseGenericList(Hproc_handle proc_id, const InstanceRecord* instance, KYVConfig* config);

// Releases the nine buffers config points to (addresses back to the host,
// texts to the module's heap), clears their members so that a second
// release gives nothing back twice, and returns code, so that an exit can
// release and return in one step. A null config releases nothing.
Herror releaseConfigStrings(Hproc_handle proc_id, KYVConfig* config, Herror code);

}  // namespace hacq
