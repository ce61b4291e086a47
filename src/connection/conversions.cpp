// The address conversion of the Generic list into a host-local buffer; the
// reading itself is rules/generic_values.cpp.
#include "connection/conversions.h"

#include "boundary/host_call.h"
#include "state/device_context.h"

namespace hacq {

uint8_t* parseIpAddress(Hproc_handle proc_id, const char* text) {
  void* block = nullptr;
  const Herror allocated = HXAllocLocal(proc_id, kAddressBytes, kSourceFile, __LINE__, &block);
  // No block, also one answered with 2, is the key's parse error.
  if (blockAnswer(allocated, block) != H_MSG_OK) return nullptr;
  uint8_t* bytes = static_cast<uint8_t*>(block);
  if (scanIpAddress(text, bytes) == kAddressBytes) return bytes;
  HXFreeLocal(proc_id, block, kSourceFile, __LINE__);
  return nullptr;
}

}  // namespace hacq
