// The parameters the interface answers to, one row each with everything
// about it: its texts, its range or values, its set and get, and its place
// in the information lists. Every other list of parameters is derived from
// the rows. The names a lookup compares are in params/names.h, the writers
// of host value records in params/host_values.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "halcon_interface.h"
#include "params/accessors.h"

#define FG_PARAM_NUM 16
#define FG_PARAM_RO_NUM 2
#define FG_PARAM_WO_NUM 4

namespace hacq {

// ---- one row per parameter ----

// Where a range's default comes from: the row, or what the instance holds.
enum class LiveDefault { kNone, kGrabTimeout, kRegisterAddr, kLibParamAddr };

// One bound of a range, in the range's type.
struct Bound {
  int64_t integer;
  double real;
};

// What "<name>_range" answers: minimum, maximum, step and default, in the
// host type `type`; a range of type 0 is none ("_range" is unknown then).
struct Range {
  int32_t type;
  Bound min;
  Bound max;
  Bound step;
  Bound fixedDefault;
  LiveDefault live;
};

constexpr Range kNoRange = {0, {0, 0.0}, {0, 0.0}, {0, 0.0}, {0, 0.0}, LiveDefault::kNone};

constexpr Range integerRange(int64_t min, int64_t max, int64_t step, int64_t fixedDefault,
                             LiveDefault live = LiveDefault::kNone) {
  return {H_TYPE_INT, {min, 0.0}, {max, 0.0}, {step, 0.0}, {fixedDefault, 0.0}, live};
}

constexpr Range realRange(double min, double max, double step, double fixedDefault) {
  return {H_TYPE_DOUBLE, {0, min}, {0, max}, {0, step}, {0, fixedDefault}, LiveDefault::kNone};
}

// What "<name>_values" answers.
enum class Values {
  kNone,        // "_values" is unknown for the parameter
  kZero,        // a command: the one value 0
  kFrameModes,  // the frame-mode numbers, then their names
};

// The host types a set accepts: `type`, and `otherType` unless it is 0.
struct Accepts {
  int32_t type;
  int32_t otherType;
};

constexpr Accepts kNotSettable = {0, 0};

// Not in the list of query 13 or 14.
constexpr int32_t kUnlisted = -1;

struct ParamRow {
  const char* name;
  const char* description;
  const char* access;  // as "<name>_access" answers it: "ro", "rw" or "wo"
  const char* category;
  const char* visibility;
  Range range;
  Values values;
  Accepts accepts;
  Setter set;  // null: a set is answered as for an unknown name
  Getter get;  // null: a get falls through to the metadata names
  // The row's place in the interface's read-only (query 13) and write-only
  // (query 14) lists, or kUnlisted. The lists are the interface's own: they
  // need not hold every parameter of that access, nor in table order.
  int32_t readOnlyListAt;
  int32_t writeOnlyListAt;
};

constexpr char kHostCategory[] = "HALCON Interface";
constexpr char kDeviceCategory[] = "Kyvant Interface";
constexpr char kBeginner[] = "Beginner";
constexpr char kExpert[] = "Expert";
constexpr char kReadOnly[] = "ro";
constexpr char kReadWrite[] = "rw";
constexpr char kWriteOnly[] = "wo";

constexpr int64_t kU32Max = 4294967295;  // positive: the host's integers are 64-bit
constexpr double kF32Min = static_cast<double>(std::numeric_limits<float>::min());
constexpr double kF32Max = static_cast<double>(std::numeric_limits<float>::max());
constexpr double kF32Epsilon = static_cast<double>(std::numeric_limits<float>::epsilon());
static_assert(kF32Min == 1.1754943508222875e-38 && kF32Max == 3.4028234663852886e+38 &&
                  kF32Epsilon == 1.1920928955078125e-07,
              "single-precision limits held exactly as doubles");

constexpr Accepts kInteger = {H_TYPE_INT, 0};
constexpr Accepts kReal = {H_TYPE_DOUBLE, 0};

// Order fixed: it is the order of "available_param_names" and of the
// information query's parameter list.
inline constexpr std::array<ParamRow, FG_PARAM_NUM> kParams = {{
    {"revision", "Current interface revision", kReadOnly, kHostCategory, kBeginner, kNoRange,
     Values::kNone, kNotSettable, nullptr, getRevision, 0, kUnlisted},
    // The grab timeout is the first thing a user tunes, so it is shown to
    // beginners.
    {"grab_timeout", "Specifies the desired timeout for aborting a pending grab in milliseconds",
     kReadWrite, kDeviceCategory, kBeginner,
     integerRange(0, 60000, 1, 0, LiveDefault::kGrabTimeout), Values::kNone, kInteger,
     setGrabTimeout, getGrabTimeout, kUnlisted, kUnlisted},
    {"integration_time", "Integration time", kReadWrite, kDeviceCategory, kBeginner,
     integerRange(0, 20000, 100, 1500), Values::kNone, kInteger, setIntegrationTime,
     getIntegrationTime, kUnlisted, kUnlisted},
    {"frame_rate", "Frame-rate", kReadWrite, kDeviceCategory, kBeginner,
     realRange(0.0, 160.0, 1.0, 40.0), Values::kNone, kReal, setFrameRate, getFrameRate, kUnlisted,
     kUnlisted},
    {"global_offset", "Offset for distance for all pixels", kReadWrite, kDeviceCategory, kBeginner,
     realRange(-30000.0, 30000.0, 1.0, 0.0), Values::kNone, kReal, setGlobalOffset, getGlobalOffset,
     kUnlisted, kUnlisted},
    {"modulation_frequency", "Modulation frequency", kReadWrite, kDeviceCategory, kBeginner,
     integerRange(5000000, 60000000, 1000000, 20000000), Values::kNone, kInteger,
     setModulationFrequency, getModulationFrequency, kUnlisted, kUnlisted},
    {"register_addr", "Address to write a register value to", kReadWrite, kDeviceCategory, kExpert,
     integerRange(0, 65535, 1, 0, LiveDefault::kRegisterAddr), Values::kNone, kInteger,
     setRegisterAddr, getRegisterAddr, kUnlisted, kUnlisted},
    {"register_value", "Register value of the corresponding register address", kReadWrite,
     kDeviceCategory, kExpert, integerRange(0, kU32Max, 1, 0), Values::kNone, kInteger,
     setRegisterValue, getRegisterValue, kUnlisted, kUnlisted},
    {"lib_param_addr", "Address to write a lib param to", kReadWrite, kDeviceCategory, kExpert,
     integerRange(0, kU32Max, 1, 0, LiveDefault::kLibParamAddr), Values::kNone, kInteger,
     setLibParamAddr, getLibParamAddr, kUnlisted, kUnlisted},
    {"lib_param_value", "Lib param value of the corresponding lib param address", kReadWrite,
     kDeviceCategory, kExpert, realRange(kF32Min, kF32Max, kF32Epsilon, 0.0), Values::kNone, kReal,
     setLibParamValue, getLibParamValue, kUnlisted, kUnlisted},
    // Set by number or by name; not gettable. Last in the write-only list.
    {"frame_mode",
     "Specifies the channels that compose a frame",
     kWriteOnly,
     kDeviceCategory,
     kBeginner,
     kNoRange,
     Values::kFrameModes,
     {H_TYPE_INT, H_TYPE_STRING},
     setFrameMode,
     nullptr,
     kUnlisted,
     3},
    // Read-only, but not in the interface's read-only list.
    {"firmware_version", "Firmware version", kReadOnly, kDeviceCategory, kExpert, kNoRange,
     Values::kNone, kNotSettable, nullptr, getFirmware, kUnlisted, kUnlisted},
    // The three commands: write-only, yet neither settable nor gettable.
    {"do_write_current_config_to_nvm", "Write register values to flash", kWriteOnly,
     kDeviceCategory, kExpert, kNoRange, Values::kZero, kNotSettable, nullptr, nullptr, kUnlisted,
     0},
    {"do_restore_default_config", "Delete register values previously stored in flash", kWriteOnly,
     kDeviceCategory, kExpert, kNoRange, Values::kZero, kNotSettable, nullptr, nullptr, kUnlisted,
     1},
    {"do_send_reset", "Reset the device", kWriteOnly, kDeviceCategory, kExpert, kNoRange,
     Values::kZero, kNotSettable, nullptr, nullptr, kUnlisted, 2},
    {"is_connected", "Check for live connection", kReadOnly, kDeviceCategory, kExpert, kNoRange,
     Values::kNone, kNotSettable, nullptr, getIsConnected, 1, kUnlisted},
}};

// The name whose get answers every parameter name in table order. It is
// described too, though it has no other metadata and no row of its own.
inline constexpr char kAvailableParamNames[] = "available_param_names";
inline constexpr char kAvailableParamNamesDescription[] = "Available parameters for this interface";

// The names in table order.
inline constexpr std::array<const char*, FG_PARAM_NUM> paramNames = [] {
  std::array<const char*, FG_PARAM_NUM> names{};
  for (size_t i = 0; i < kParams.size(); ++i) names[i] = kParams[i].name;
  return names;
}();

// The names of the rows whose place in a list (`at`) is 0 to N-1, in that
// order; the checks below hold that each place is taken exactly once.
template <size_t N>
constexpr std::array<const char*, N> listedNames(int32_t ParamRow::*at) {
  std::array<const char*, N> names{};
  for (const ParamRow& row : kParams) {
    const int32_t place = row.*at;
    if (place >= 0 && static_cast<size_t>(place) < N) names[static_cast<size_t>(place)] = row.name;
  }
  return names;
}

template <size_t N>
constexpr bool listedExactly(int32_t ParamRow::*at, const char* access) {
  size_t listed = 0;
  for (const ParamRow& row : kParams) {
    const int32_t place = row.*at;
    if (place == kUnlisted) continue;
    if (place < 0 || static_cast<size_t>(place) >= N) return false;
    if (std::string_view(row.access) != access) return false;
    ++listed;
  }
  const std::array<const char*, N> names = listedNames<N>(at);
  for (const char* name : names) {
    if (name == nullptr) return false;
  }
  return listed == N;
}

inline constexpr std::array<const char*, FG_PARAM_RO_NUM> readOnlyParams =
    listedNames<FG_PARAM_RO_NUM>(&ParamRow::readOnlyListAt);
inline constexpr std::array<const char*, FG_PARAM_WO_NUM> writeOnlyParams =
    listedNames<FG_PARAM_WO_NUM>(&ParamRow::writeOnlyListAt);
static_assert(listedExactly<FG_PARAM_RO_NUM>(&ParamRow::readOnlyListAt, kReadOnly),
              "each place of the read-only list taken once, by a read-only row");
static_assert(listedExactly<FG_PARAM_WO_NUM>(&ParamRow::writeOnlyListAt, kWriteOnly),
              "each place of the write-only list taken once, by a write-only row");

// A read-write row accepts a type for its set, a read-only row none. (The
// setter and getter themselves cannot be looked at here: a sanitizer build
// keeps a function's address from being a known non-null constant.)
constexpr bool rowsAgreeWithTheirAccess() {
  for (const ParamRow& row : kParams) {
    const std::string_view access = row.access;
    if (access == kReadWrite && row.accepts.type == 0) return false;
    if (access == kReadOnly && row.accepts.type != 0) return false;
  }
  return true;
}
static_assert(rowsAgreeWithTheirAccess(), "each row settable as its access says");

}  // namespace hacq
