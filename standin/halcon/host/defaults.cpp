// HFgGetDefaults: the class record's eight opening defaults as a value list
// that the host owns.
#include <array>
#include <cstring>

#include "host_state.h"

using hs::hostMutex;

namespace {

constexpr int32_t kNumDefaults = 8;
constexpr size_t kTextField = sizeof(ClassRecord::defaultText1);
static_assert(sizeof(ClassRecord::defaultText2) == kTextField, "text fields alike");
static_assert(sizeof(ClassRecord::defaultText3) == kTextField, "text fields alike");

// Length of a character field's text; a field without a terminator counts
// as full.
size_t fieldLength(const char* field) {
  const void* end = std::memchr(field, '\0', kTextField);
  return end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - field) : kTextField;
}

HostValue intEntry(int64_t value) {
  HostValue entry{};
  entry.value.l = value;
  entry.type = H_TYPE_INT;
  return entry;
}

HostValue realEntry(double value) {
  HostValue entry{};
  entry.value.d = value;
  entry.type = H_TYPE_DOUBLE;
  return entry;
}

// Copies a field's text to *cursor, terminated, and gives the entry for it.
HostValue textEntry(const char* field, char** cursor) {
  const size_t length = fieldLength(field);
  std::memcpy(*cursor, field, length);
  (*cursor)[length] = '\0';
  HostValue entry{};
  entry.value.s = *cursor;
  entry.type = H_TYPE_STRING;
  *cursor += length + 1;
  return entry;
}

}  // namespace

extern "C" {

HOST_API Herror HFgGetDefaults(Hproc_handle /*proc_id*/, ClassRecord* fgClass, HostValue** values,
                               int32_t* numValues) {
  std::lock_guard<std::mutex> lock(hostMutex());
  Herror planned = H_MSG_OK;
  if (hs::plannedFailure(HS_FN_FG_GET_DEFAULTS, &planned)) return planned;
  if (fgClass == nullptr || values == nullptr || numValues == nullptr) {
    return HS_ERR_NULL_ARGUMENT;
  }
  const std::array<const char*, 3> texts{fgClass->defaultText1, fgClass->defaultText2,
                                         fgClass->defaultText3};
  // The texts are copied behind the list, so the list stays whole however
  // long the class record lives.
  size_t size = kNumDefaults * sizeof(HostValue);
  for (const char* text : texts) size += fieldLength(text) + 1;
  void* block = hs::allocateBlock(size, HS_FN_FG_GET_DEFAULTS, nullptr, -1, 0);
  if (block == nullptr) return H_ERR_OUT_OF_MEMORY;
  auto* list = static_cast<HostValue*>(block);
  char* cursor = static_cast<char*>(block) + kNumDefaults * sizeof(HostValue);
  list[0] = intEntry(fgClass->defaultInt1);
  list[1] = intEntry(fgClass->defaultInt2);
  list[2] = textEntry(fgClass->defaultText1, &cursor);
  list[3] = realEntry(fgClass->defaultReal);
  list[4] = intEntry(fgClass->defaultFlag);
  list[5] = textEntry(fgClass->defaultText2, &cursor);
  list[6] = textEntry(fgClass->defaultText3, &cursor);
  list[7] = intEntry(fgClass->defaultAllBits);
  *values = list;
  *numValues = kNumDefaults;
  return H_MSG_OK;
}

}  // extern "C"
