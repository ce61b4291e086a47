// Description, range, allowed values, access, category and visibility of
// the parameters. Fixed tables; only the range reads the instance, for the
// defaults that follow what the instance currently holds.
#include "params/metadata.h"

#include <array>
#include <limits>

#include "params/context_fields.h"
#include "params/param_tables.h"

namespace hacq {

namespace {

struct DescriptionRow {
  const char* name;
  const char* description;
};

// "available_param_names" is described too, though it has no other
// metadata.
constexpr std::array<DescriptionRow, FG_PARAM_NUM + 1> kDescriptions = {{
    {"available_param_names", "Available parameters for this interface"},
    {"revision", "Current interface revision"},
    {"grab_timeout", "Specifies the desired timeout for aborting a pending grab in milliseconds"},
    {"integration_time", "Integration time"},
    {"frame_rate", "Frame-rate"},
    {"global_offset", "Offset for distance for all pixels"},
    {"modulation_frequency", "Modulation frequency"},
    {"register_addr", "Address to write a register value to"},
    {"register_value", "Register value of the corresponding register address"},
    {"lib_param_addr", "Address to write a lib param to"},
    {"lib_param_value", "Lib param value of the corresponding lib param address"},
    {"frame_mode", "Specifies the channels that compose a frame"},
    {"firmware_version", "Firmware version"},
    {"do_write_current_config_to_nvm", "Write register values to flash"},
    {"do_restore_default_config", "Delete register values previously stored in flash"},
    {"do_send_reset", "Reset the device"},
    {"is_connected", "Check for live connection"},
}};
static_assert(followsParamNames(kDescriptions, 1), "one description per parameter, in order");

struct TraitsRow {
  const char* name;
  const char* access;
  const char* category;
  const char* visibility;
};

constexpr char kHostCategory[] = "HALCON Interface";
constexpr char kDeviceCategory[] = "Kyvant Interface";
constexpr char kBeginner[] = "Beginner";
constexpr char kExpert[] = "Expert";

constexpr std::array<TraitsRow, FG_PARAM_NUM> kTraits = {{
    {"revision", "ro", kHostCategory, kBeginner},
    // The grab timeout is the first thing a user tunes, so it is shown to
    // beginners.
    {"grab_timeout", "rw", kDeviceCategory, kBeginner},
    {"integration_time", "rw", kDeviceCategory, kBeginner},
    {"frame_rate", "rw", kDeviceCategory, kBeginner},
    {"global_offset", "rw", kDeviceCategory, kBeginner},
    {"modulation_frequency", "rw", kDeviceCategory, kBeginner},
    {"register_addr", "rw", kDeviceCategory, kExpert},
    {"register_value", "rw", kDeviceCategory, kExpert},
    {"lib_param_addr", "rw", kDeviceCategory, kExpert},
    {"lib_param_value", "rw", kDeviceCategory, kExpert},
    {"frame_mode", "wo", kDeviceCategory, kBeginner},
    {"firmware_version", "ro", kDeviceCategory, kExpert},
    {"do_write_current_config_to_nvm", "wo", kDeviceCategory, kExpert},
    {"do_restore_default_config", "wo", kDeviceCategory, kExpert},
    {"do_send_reset", "wo", kDeviceCategory, kExpert},
    {"is_connected", "ro", kDeviceCategory, kExpert},
}};
static_assert(followsParamNames(kTraits), "access, category and visibility for every parameter");

// Where a range's default comes from: the table, or what the instance holds.
enum class LiveDefault { kNone, kGrabTimeout, kRegisterAddr, kLibParamAddr };

// One bound of a range, in the row's type.
struct Bound {
  int64_t integer;
  double real;
};
constexpr Bound integer(int64_t value) {
  return {value, 0.0};
}
constexpr Bound real(double value) {
  return {0, value};
}

struct RangeRow {
  const char* name;
  int32_t type;
  Bound min;
  Bound max;
  Bound step;
  Bound fixedDefault;
  LiveDefault live;
};

constexpr int64_t kU32Max = 4294967295;  // positive: the host's integers are 64-bit
constexpr double kF32Min = static_cast<double>(std::numeric_limits<float>::min());
constexpr double kF32Max = static_cast<double>(std::numeric_limits<float>::max());
constexpr double kF32Epsilon = static_cast<double>(std::numeric_limits<float>::epsilon());
static_assert(kF32Min == 1.1754943508222875e-38 && kF32Max == 3.4028234663852886e+38 &&
                  kF32Epsilon == 1.1920928955078125e-07,
              "single-precision limits held exactly as doubles");

constexpr std::array<RangeRow, 9> kRanges = {{
    {"grab_timeout", H_TYPE_INT, integer(0), integer(60000), integer(1), integer(0),
     LiveDefault::kGrabTimeout},
    {"integration_time", H_TYPE_INT, integer(0), integer(20000), integer(100), integer(1500),
     LiveDefault::kNone},
    {"frame_rate", H_TYPE_DOUBLE, real(0.0), real(160.0), real(1.0), real(40.0),
     LiveDefault::kNone},
    {"global_offset", H_TYPE_DOUBLE, real(-30000.0), real(30000.0), real(1.0), real(0.0),
     LiveDefault::kNone},
    {"modulation_frequency", H_TYPE_INT, integer(5000000), integer(60000000), integer(1000000),
     integer(20000000), LiveDefault::kNone},
    {"register_addr", H_TYPE_INT, integer(0), integer(65535), integer(1), integer(0),
     LiveDefault::kRegisterAddr},
    {"register_value", H_TYPE_INT, integer(0), integer(kU32Max), integer(1), integer(0),
     LiveDefault::kNone},
    {"lib_param_addr", H_TYPE_INT, integer(0), integer(kU32Max), integer(1), integer(0),
     LiveDefault::kLibParamAddr},
    {"lib_param_value", H_TYPE_DOUBLE, real(kF32Min), real(kF32Max), real(kF32Epsilon), real(0.0),
     LiveDefault::kNone},
}};
static_assert(allNamed(kRanges), "every range row named");

// "frame_mode" is answered with the mode numbers, then their names.
constexpr char kFrameModeParam[] = "frame_mode";

struct CommandRow {
  const char* name;
};

// The commands take only 0.
constexpr std::array<CommandRow, 3> kCommands = {{
    {"do_write_current_config_to_nvm"},
    {"do_restore_default_config"},
    {"do_send_reset"},
}};
static_assert(allNamed(kCommands), "every command row named");

constexpr int32_t kFrameModeValueCount = 2 * static_cast<int32_t>(frameModeNames.size());
static_assert(kFrameModeValueCount == 24, "the largest answer the host makes room for");

Bound liveDefault(const RangeRow& row, const DeviceContext& context) {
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

void setBound(HostValue& out, int32_t type, Bound bound) {
  if (type == H_TYPE_INT) {
    setInt(out, bound.integer);
  } else {
    setReal(out, bound.real);
  }
}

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
  const DescriptionRow* row = findRow(kDescriptions, base);
  return answerText(row != nullptr ? row->description : nullptr, values);
}

Herror getParamAccess(Hproc_handle, InstanceRecord*, std::string_view base, HostValue* values,
                      int32_t*) {
  const TraitsRow* row = findRow(kTraits, base);
  return answerText(row != nullptr ? row->access : nullptr, values);
}

Herror getParamCategory(Hproc_handle, InstanceRecord*, std::string_view base, HostValue* values,
                        int32_t*) {
  const TraitsRow* row = findRow(kTraits, base);
  return answerText(row != nullptr ? row->category : nullptr, values);
}

Herror getParamVisibility(Hproc_handle, InstanceRecord*, std::string_view base, HostValue* values,
                          int32_t*) {
  const TraitsRow* row = findRow(kTraits, base);
  return answerText(row != nullptr ? row->visibility : nullptr, values);
}

Herror getParamRange(Hproc_handle, InstanceRecord* instance, std::string_view base,
                     HostValue* values, int32_t* count) {
  const RangeRow* row = findRow(kRanges, base);
  if (row == nullptr) return H_ERR_FG_UNKNOWN_NAME;
  setBound(values[0], row->type, row->min);
  setBound(values[1], row->type, row->max);
  setBound(values[2], row->type, row->step);
  setBound(values[3], row->type, liveDefault(*row, *contextOf(instance)));
  *count = 4;
  return H_MSG_OK;
}

Herror getParamValues(Hproc_handle, InstanceRecord*, std::string_view base, HostValue* values,
                      int32_t* count) {
  if (findRow(kCommands, base) != nullptr) {
    setInt(values[0], 0);
    return H_MSG_OK;
  }
  if (!equalsIgnoreCase(base, kFrameModeParam)) return H_ERR_FG_UNKNOWN_NAME;
  // The numbers first, then the names, both in frame-mode order.
  const int32_t modes = static_cast<int32_t>(frameModeNames.size());
  for (int32_t i = 0; i < modes; ++i) {
    setInt(values[i], i);
    setText(values[modes + i], frameModeNames[static_cast<size_t>(i)]);
  }
  *count = kFrameModeValueCount;
  return H_MSG_OK;
}

Herror getParamMetadata(Hproc_handle proc_id, InstanceRecord* instance, std::string_view name,
                        HostValue* values, int32_t* count) {
  const size_t split = name.rfind('_');
  if (split == std::string_view::npos) return H_ERR_FG_UNKNOWN_NAME;
  const SuffixRow* suffix = findRow(kSuffixes, name.substr(split + 1));
  if (suffix == nullptr) return H_ERR_FG_UNKNOWN_NAME;
  return suffix->query(proc_id, instance, name.substr(0, split), values, count);
}

}  // namespace hacq
