// The host's information queries about the interface. No device and no
// instance is needed; every answer but the opening defaults is fixed text.
#include "info/info.h"

#include <array>

#include "boundary/host_call.h"
#include "info/info_lists.h"
#include "params/host_values.h"
#include "params/param_tables.h"
#include "rules/generic_keys.h"
#include "state/device_context.h"

namespace hacq {

namespace {

// One per Generic key, in key order, each with a hint at its value.
constexpr std::array<const char*, FG_PARAM_GENERIC_NUM> kGenericHelp = [] {
  std::array<const char*, FG_PARAM_GENERIC_NUM> help{};
  for (size_t i = 0; i < kGenericKeys.size(); ++i) help[i] = kGenericKeys[i].help;
  return help;
}();
static_assert(kGenericHelp.size() == FG_PARAM_GENERIC_NUM, "one help string per Generic key");

// A query answered with its text and no list.
struct TextQuery {
  int32_t code;
  const char* text;
};

constexpr TextQuery kInterfaceQuery = {
    2, "HALCON image acquisition interface for Ardeno Velquist ToF devices."};

// The host builds this list itself, from the class record's defaults.
constexpr TextQuery kDefaultsQuery = {3, "Default values (as used for open_framegrabber)."};

// A query answered with a list of one text.
struct SingleQuery {
  int32_t code;
  const char* text;
  const char* value;
};

constexpr std::array<SingleQuery, 2> kSingleQueries = {{
    {5, "All Velquist ToF devices are supported.", "Ardeno Velquist ToF device"},
    {6, "Current interface revision.", kRevision},
}};

// A query answered with a list of names, counted against the size the list
// is declared with.
struct ListQuery {
  int32_t code;
  const char* text;
  const char* const* names;
  int32_t count;
  int32_t declared;
  const char* declaredName;
};

template <size_t N>
constexpr int32_t sizeOf(const std::array<const char*, N>&) {
  return static_cast<int32_t>(N);
}

constexpr std::array<ListQuery, 4> kListQueries = {{
    {4, "Additional parameters for this image acquisition interface.", paramNames.data(),
     sizeOf(paramNames), FG_PARAM_NUM, "FG_PARAM_NUM"},
    {13, "Additional read-only parameters for this interface.", readOnlyParams.data(),
     sizeOf(readOnlyParams), FG_PARAM_RO_NUM, "FG_PARAM_RO_NUM"},
    {14, "Additional write-only parameters for this interface.", writeOnlyParams.data(),
     sizeOf(writeOnlyParams), FG_PARAM_WO_NUM, "FG_PARAM_WO_NUM"},
    {23, "Value list for generic parameter.", kGenericHelp.data(), sizeOf(kGenericHelp),
     FG_PARAM_GENERIC_NUM, "FG_PARAM_GENERIC_NUM"},
}};

constexpr char kUnsupportedQuery[] = "Unsupported query!";

template <typename Row, size_t N>
const Row* findQuery(const std::array<Row, N>& rows, int32_t code) {
  for (const Row& row : rows) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

Herror answerTextOnly(const char* text, const char** info, HostValue** values, int32_t* numValues) {
  *info = text;
  *values = nullptr;
  *numValues = 0;
  return H_MSG_OK;
}

// The count is set before the allocation, so it reads 1 even when the host
// refuses the block.
Herror answerSingle(Hproc_handle proc_id, const char* text, HostValue** values,
                    int32_t* numValues) {
  *numValues = 1;
  HostValue* list = nullptr;
  const Herror allocated = allocateValueList(proc_id, static_cast<size_t>(*numValues), &list);
  if (allocated != H_MSG_OK) return allocated;
  setText(list[0], text);
  *values = list;
  return H_MSG_OK;
}

}  // namespace

Herror answerInfo(Hproc_handle proc_id, int32_t query, const char** info, HostValue** values,
                  int32_t* numValues) {
  if (query == kInterfaceQuery.code) {
    return answerTextOnly(kInterfaceQuery.text, info, values, numValues);
  }
  if (query == kDefaultsQuery.code) {
    *info = kDefaultsQuery.text;
    return HACQ_TRACE_AND_CHECK(HFgGetDefaults(proc_id, fgClass, values, numValues));
  }
  if (const SingleQuery* row = findQuery(kSingleQueries, query)) {
    *info = row->text;
    return answerSingle(proc_id, row->value, values, numValues);
  }
  if (const ListQuery* row = findQuery(kListQueries, query)) {
    *info = row->text;
    return buildStringList(proc_id, row->names, row->count, row->declared, row->declaredName,
                           values, numValues);
  }
  return answerTextOnly(kUnsupportedQuery, info, values, numValues);
}

}  // namespace hacq
