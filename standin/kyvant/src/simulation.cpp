/*
 * Turns a settings text into changes on a Simulation and supplies the two sets of defaults such a
 * text can start from. The text is cut at its separators and each piece goes to applyEntry, which
 * picks a parser by the key. A parser writes its result only once the whole value is accepted, so
 * a refused entry leaves the struct as it was. Entries apply from left to right, so a later one
 * overrides an earlier one.
 */
#include "simulation.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "kyvant_stream_format.h"

namespace kyv {

namespace {

// A whole unsigned number of at most `maximum`: decimal, or hexadecimal
// after 0x (a leading 0 is not taken for octal).
bool parseUnsigned(const std::string& text, uint64_t maximum, uint64_t& out) {
  // strtoull skips leading spaces and accepts a sign, turning -1 into a huge value, so these are
  // refused first.
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* begin = text.c_str() + (hex ? 2 : 0);
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(begin, &end, hex ? 16 : 10);
  // errno catches numbers too large for 64 bits, and *end catches trailing characters, as in 12a.
  if (errno != 0 || end == begin || *end != '\0' || value > maximum) return false;
  out = value;
  return true;
}

bool parseRate(const std::string& text, float& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Text without a number leaves end at its start, so *end refuses it too; 1e400 becomes infinite
  // and fails isfinite.
  if (*end != '\0' || !std::isfinite(value) || value < kyvstream::kMinFrameRate ||
      value > kMaxStartFrameRate) {
    return false;
  }
  out = static_cast<float>(value);
  return true;
}

// WxH, each side 0 to 65535; 0 keeps the whole picture in that direction.
bool parseWindow(const std::string& text, uint16_t& width, uint16_t& height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  uint64_t w = 0;
  uint64_t h = 0;
  // The split is at the first x, so 320x0xF0 gives 320 by 240, while a hexadecimal width is
  // refused: 0x10x20 splits into 0 and 10x20.
  if (!parseUnsigned(text.substr(0, x), 65535, w) || !parseUnsigned(text.substr(x + 1), 65535, h))
    return false;
  width = static_cast<uint16_t>(w);
  height = static_cast<uint16_t>(h);
  return true;
}

// One entry; false when it is not understood (nothing is changed then).
bool applyEntry(const std::string& entry, Simulation& into) {
  if (entry == "live" || entry == "on-demand") {
    into.live = entry == "live";
    into.pacedStreams = into.live;
    return true;
  }
  const size_t eq = entry.find('=');
  if (eq == std::string::npos) return false;
  const std::string key = entry.substr(0, eq);
  const std::string value = entry.substr(eq + 1);
  if (key == "seed") {
    uint64_t seed = 0;
    if (!parseUnsigned(value, UINT32_MAX, seed)) return false;
    into.seed = static_cast<uint32_t>(seed);
    return true;
  }
  if (key == "rate") return parseRate(value, into.startFrameRate);
  if (key == "window") return parseWindow(value, into.windowWidth, into.windowHeight);
  if (key == "end" && (value == "loop" || value == "stop")) {
    into.loopStreams = value == "loop";
    return true;
  }
  return false;
}

}  // namespace

Simulation testSimulation() {
  return Simulation{};
}

Simulation hostSimulation() {
  Simulation s;
  s.live = true;
  s.pacedStreams = true;
  s.rangeChecks = true;
  s.firmware = {{0, 0, 0}};
  return s;
}

void applySimulationText(const char* text, Simulation& into, std::vector<std::string>& problems) {
  if (text == nullptr) return;
  const std::string all(text);
  size_t at = 0;
  while (at < all.size()) {
    const size_t end = all.find_first_of(", ;\t", at);
    const std::string entry = all.substr(at, end == std::string::npos ? end : end - at);
    at = end == std::string::npos ? all.size() : end + 1;
    // Neighbouring separators, as in "seed=1, rate=5", leave an empty piece between them, which is
    // no problem to report.
    if (entry.empty()) continue;
    if (!applyEntry(entry, into)) problems.push_back("'" + entry + "' not understood, left out");
  }
}

}  // namespace kyv
