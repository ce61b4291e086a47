// The frame-mode names, and the one case-blind comparison every name
// lookup of the module uses (parameters, frame modes, Generic keys).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kyvant_frame_modes.h"

namespace hacq {

// A name's index is the frame-mode number the device library is given.
inline constexpr std::array frameModeNames = kKyvFrameModeNames;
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

// True when every row has a name: a table declared longer than its
// initialiser would otherwise end in rows without one.
template <typename Row, size_t N>
constexpr bool allNamed(const std::array<Row, N>& table) {
  for (const Row& row : table) {
    if (row.name == nullptr) return false;
  }
  return true;
}

}  // namespace hacq
