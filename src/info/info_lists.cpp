// Lists handed to the host belong to it from then on; the module never
// frees one. Their entries point to the module's constant texts.
#include "info/info_lists.h"

#include "boundary/host_call.h"
#include "messages/message_texts.h"
#include "messages/messages.h"
#include "state/device_context.h"

namespace hacq {

Herror allocateValueList(Hproc_handle proc_id, size_t entries, HostValue** list) {
  const size_t size = entries * sizeof(HostValue);
  void* block = nullptr;
  const Herror result =
      HTraceMemory != 0
          ? HACQ_ALLOCATE_AND_CHECK(
                HXAllocMemCheck(proc_id, size, kSourceFile, __LINE__, -112, &block), block)
          : HACQ_ALLOCATE_AND_CHECK(HXAlloc(proc_id, size, &block), block);
  if (result == H_MSG_OK) *list = static_cast<HostValue*>(block);
  return result;
}

Herror buildStringList(Hproc_handle proc_id, const char* const* texts, int32_t textCount,
                       int32_t declared, const char* declaredName, HostValue** values,
                       int32_t* numValues) {
  HostValue* list = nullptr;
  const size_t entries = textCount > 0 ? static_cast<size_t>(textCount) : 0;
  const Herror allocated = allocateValueList(proc_id, entries, &list);
  if (allocated != H_MSG_OK) return allocated;
  // Counted entry by entry, so the count says how much of the list holds
  // texts, whatever the table's declared size claims.
  *numValues = 0;
  for (size_t i = 0; i < entries; ++i) {
    list[i].value.s = texts[i];
    ++*numValues;
  }
  if (*numValues != declared) {
    composeAndPrint(msg::kListLength, *numValues, declaredName, declared);
    return H_ERR_FG_LIST_LENGTH;
  }
  for (size_t i = 0; i < entries; ++i) list[i].type = H_TYPE_STRING;
  *values = list;
  return H_MSG_OK;
}

}  // namespace hacq
