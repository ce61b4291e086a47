// Description, range, allowed values, access, category and visibility of
// the parameters. Fixed tables; only the range reads the instance, for the
// defaults that follow what the instance currently holds.
#include "params/metadata.h"

#include <array>

#include "params/context_fields.h"
#include "params/host_values.h"
#include "params/names.h"
#include "params/param_tables.h"

namespace hacq {

namespace {

// The real half stays 0.0 and is never read, since setBound picks the member by the range's type.
constexpr Bound integer(int64_t value) {
  return {value, 0.0};
}

// "frame_mode" is answered with the mode numbers, then their names.
constexpr int32_t kFrameModeValueCount = 2 * static_cast<int32_t>(frameModeNames.size());
static_assert(kFrameModeValueCount == 24, "the largest answer the host makes room for");

// A row with a live source answers with what the instance holds, so its fixedDefault of 0 goes
// unused. The live cases fill only the integer half, so such a row must have an H_TYPE_INT range;
// in a real range the default would come out as 0.0.
Bound liveDefault(const Range& row, const DeviceContext& context) {
  switch (row.live) {
    case LiveDefault::kGrabTimeout:
      return integer(grabTimeoutValue(context));
    case LiveDefault::kRegisterAddr:
      return integer(registerAddrValue(context));
    case LiveDefault::kLibParamAddr:
      return integer(libParamAddrValue(context));
    case LiveDefault::kNone:
      break;
  }
  return row.fixedDefault;
}

// Every type but H_TYPE_INT is written as a real, so a row of type 0 must be turned away before
// this is called.
void setBound(HostValue& out, int32_t type, Bound bound) {
  if (type == H_TYPE_INT) {
    setInt(out, bound.integer);
  } else {
    setReal(out, bound.real);
  }
}

// A null text stands for a name without a row, and then nothing is written. The count is not
// touched here, so the caller's value stands for a one-value answer.
Herror answerText(const char* text, HostValue* values) {
  if (text == nullptr) return H_ERR_FG_UNKNOWN_NAME;
  setText(values[0], text);
  return H_MSG_OK;
}

using Query = Herror (*)(Hproc_handle, InstanceRecord*, std::string_view, HostValue*, int32_t*);

struct SuffixRow {
  const char* name;
  Query query;
};

// Compared in this order, without regard to case.
constexpr std::array<SuffixRow, 6> kSuffixes = {{
    {"description", getParamDescription},
    {"range", getParamRange},
    {"values", getParamValues},
    {"access", getParamAccess},
    {"category", getParamCategory},
    {"visibility", getParamVisibility},
}};
static_assert(allNamed(kSuffixes), "every suffix named");

}  // namespace

Herror getParamDescription(Hproc_handle, InstanceRecord*, std::string_view base, HostValue* values,
                           int32_t*) {
  // This name has no row in kParams, so it must be matched before the lookup, which would answer
  // it as unknown.
  if (equalsIgnoreCase(base, kAvailableParamNames)) {
    return answerText(kAvailableParamNamesDescription, values);
  }
  const ParamRow* row = findRow(kParams, base);
  return answerText(row != nullptr ? row->description : nullptr, values);
}

Herror getParamAccess(Hproc_handle, InstanceRecord*, std::string_view base, HostValue* values,
                      int32_t*) {
  const ParamRow* row = findRow(kParams, base);
  return answerText(row != nullptr ? row->access : nullptr, values);
}

Herror getParamCategory(Hproc_handle, InstanceRecord*, std::string_view base, HostValue* values,
                        int32_t*) {
  const ParamRow* row = findRow(kParams, base);
  return answerText(row != nullptr ? row->category : nullptr, values);
}

Herror getParamVisibility(Hproc_handle, InstanceRecord*, std::string_view base, HostValue* values,
                          int32_t*) {
  const ParamRow* row = findRow(kParams, base);
  return answerText(row != nullptr ? row->visibility : nullptr, values);
}

Herror getParamRange(Hproc_handle, InstanceRecord* instance, std::string_view base,
                     HostValue* values, int32_t* count) {
  const ParamRow* row = findRow(kParams, base);
  // Rejecting type 0 here also means that the instance is not touched for a parameter without a
  // range.
  if (row == nullptr || row->range.type == 0) return H_ERR_FG_UNKNOWN_NAME;
  const Range& range = row->range;
  setBound(values[0], range.type, range.min);
  setBound(values[1], range.type, range.max);
  setBound(values[2], range.type, range.step);
  setBound(values[3], range.type, liveDefault(range, *contextOf(instance)));
  *count = 4;
  return H_MSG_OK;
}

Herror getParamValues(Hproc_handle, InstanceRecord*, std::string_view base, HostValue* values,
                      int32_t* count) {
  const ParamRow* row = findRow(kParams, base);
  if (row == nullptr || row->values == Values::kNone) return H_ERR_FG_UNKNOWN_NAME;
  // A command answers with the single integer 0 and leaves the count as the caller set it.
  if (row->values == Values::kZero) {
    setInt(values[0], 0);
    return H_MSG_OK;
  }
  // The numbers first, then the names, both in frame-mode order.
  const int32_t modes = static_cast<int32_t>(frameModeNames.size());
  // With 12 modes, mode 3 puts its number in values[3] and its name in values[15], so the caller's
  // array needs room for 24 records.
  for (int32_t i = 0; i < modes; ++i) {
    setInt(values[i], i);
    setText(values[modes + i], frameModeNames[static_cast<size_t>(i)]);
  }
  *count = kFrameModeValueCount;
  return H_MSG_OK;
}

Herror getParamMetadata(Hproc_handle proc_id, InstanceRecord* instance, std::string_view name,
                        HostValue* values, int32_t* count) {
  // Base names contain underscores themselves: "grab_timeout_range" must split into "grab_timeout"
  // and "range", which only the last underscore gives.
  const size_t split = name.rfind('_');
  // Without this return, npos + 1 would wrap to 0 and a bare "range" would be taken as its own
  // suffix.
  if (split == std::string_view::npos) return H_ERR_FG_UNKNOWN_NAME;
  const SuffixRow* suffix = findRow(kSuffixes, name.substr(split + 1));
  if (suffix == nullptr) return H_ERR_FG_UNKNOWN_NAME;
  return suffix->query(proc_id, instance, name.substr(0, split), values, count);
}

}  // namespace hacq
