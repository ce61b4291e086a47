// The parameter names and frame-mode names the interface answers to, the
// case-blind comparison every name lookup uses, and the writers of host
// value records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "halcon_interface.h"

#define FG_PARAM_NUM 16

namespace hacq {

// Order fixed: it is the order of "available_param_names" and of the
// information query's parameter list.
inline constexpr std::array paramNames = {
    "revision",
    "grab_timeout",
    "integration_time",
    "frame_rate",
    "global_offset",
    "modulation_frequency",
    "register_addr",
    "register_value",
    "lib_param_addr",
    "lib_param_value",
    "frame_mode",
    "firmware_version",
    "do_write_current_config_to_nvm",
    "do_restore_default_config",
    "do_send_reset",
    "is_connected",
};
static_assert(paramNames.size() == FG_PARAM_NUM, "one name per parameter");

// A name's index is the frame-mode number the device library is given.
inline constexpr std::array frameModeNames = {
    "CurrentConfig", "DistAmp",   "DistAmpFlags", "XYZ",       "XYZAmp",         "DistAmpColor",
    "XYZAmpFlags",   "RawPhases", "Intensities",  "DistColor", "DistAmpBalance", "XYZColor",
};
static_assert(frameModeNames.size() == 12, "frame modes 0 to 11");

// ASCII letters only: the host's names are plain ASCII, and a locale must
// not change which parameter a name selects.
constexpr char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

constexpr bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

// Index of `name` in frameModeNames, or -1 when it is none of them.
int32_t findFrameMode(std::string_view name);

// The first row of a table whose `name` matches, or null. Rows are records
// with a `const char* name` member.
template <typename Row, size_t N>
const Row* findRow(const std::array<Row, N>& table, std::string_view name) {
  for (const Row& row : table) {
    if (equalsIgnoreCase(row.name, name)) return &row;
  }
  return nullptr;
}

// True when the rows of `table` from `firstRow` on carry the names of
// paramNames, in order and exactly; ties a metadata table to the name table
// at compile time.
template <typename Row, size_t N>
constexpr bool followsParamNames(const std::array<Row, N>& table, size_t firstRow = 0) {
  if (firstRow > N || N - firstRow != paramNames.size()) return false;
  for (size_t i = 0; i < paramNames.size(); ++i) {
    if (std::string_view(table[firstRow + i].name) != paramNames[i]) return false;
  }
  return true;
}

// True when every row has a name: a table declared longer than its
// initialiser would otherwise end in rows without one.
template <typename Row, size_t N>
constexpr bool allNamed(const std::array<Row, N>& table) {
  for (const Row& row : table) {
    if (row.name == nullptr) return false;
  }
  return true;
}

inline void setInt(HostValue& out, int64_t value) {
  out.value.l = value;
  out.type = H_TYPE_INT;
}

inline void setReal(HostValue& out, double value) {
  out.value.d = value;
  out.type = H_TYPE_DOUBLE;
}

inline void setText(HostValue& out, const char* text) {
  out.value.s = text;
  out.type = H_TYPE_STRING;
}

}  // namespace hacq
