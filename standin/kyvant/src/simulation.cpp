#include "simulation.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "kyvant_stream_format.h"
#include "status_text.h"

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

// The longest time a fault takes or waits for: a day.
constexpr double kMaxFaultSeconds = 86400;
constexpr uint64_t kMaxRefusedOpens = 1000;

// Plain decimal digits with at most one point among them (no sign, no
// exponent, no hexadecimal), from `minimum` to `maximum`; with `above` the
// minimum itself is not taken.
bool parseDecimal(const std::string& text, double minimum, double maximum, bool above,
                  double& out) {
  bool digit = false;
  bool point = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digit) return false;
  const double value = std::strtod(text.c_str(), nullptr);
  if (value < minimum || value > maximum || (above && value == minimum)) return false;
  out = value;
  return true;
}

bool parseSeconds(const std::string& text, bool aboveZero, double& out) {
  return parseDecimal(text, 0, kMaxFaultSeconds, aboveZero, out);
}

// "A" or "A:B": the part after the colon is empty when there is none.
void splitPair(const std::string& text, std::string& first, std::string& second, bool& paired) {
  const size_t colon = text.find(':');
  paired = colon != std::string::npos;
  first = text.substr(0, colon);
  second = paired ? text.substr(colon + 1) : std::string();
}

// lose=S[:D]: lost S seconds after the open, back D seconds later.
bool parseLose(const std::string& value, Faults& faults) {
  std::string after;
  std::string back;
  bool paired = false;
  splitPair(value, after, back, paired);
  double s = 0;
  double d = -1;
  if (!parseSeconds(after, false, s) || (paired && !parseSeconds(back, true, d))) return false;
  faults.loseAfter = s;
  faults.loseFor = d;
  return true;
}

// stall=S:D: no frame for D seconds from S seconds after the open.
bool parseStall(const std::string& value, Faults& faults) {
  std::string after;
  std::string length;
  bool paired = false;
  splitPair(value, after, length, paired);
  double s = 0;
  double d = 0;
  if (!paired || !parseSeconds(after, false, s) || !parseSeconds(length, true, d)) return false;
  faults.stallAfter = s;
  faults.stallFor = d;
  return true;
}

// drop=P: P percent of the frames, 0 to below 100 (a camera that sends
// nothing at all is a stall).
bool parseDrop(const std::string& value, Faults& faults) {
  double percent = 0;
  if (!parseDecimal(value, 0, 100, false, percent) || percent >= 100) return false;
  faults.dropPercent = percent;
  return true;
}

// A failure status of the library, as a signed decimal number.
bool parseFailureStatus(const std::string& text, KYVStatus& out) {
  if (text.size() < 2 || text[0] != '-') return false;
  uint64_t magnitude = 0;
  if (text.find_first_not_of("0123456789", 1) != std::string::npos ||
      !parseUnsigned(text.substr(1), 32768, magnitude) || magnitude == 0) {
    return false;
  }
  const auto status = static_cast<KYVStatus>(-static_cast<int64_t>(magnitude));
  if (statusText(status) == nullptr) return false;
  out = status;
  return true;
}

// refuse-open=N[:STATUS]: the next N opens answer STATUS.
bool parseRefuseOpen(const std::string& value, Faults& faults) {
  std::string count;
  std::string status;
  bool paired = false;
  splitPair(value, count, status, paired);
  uint64_t n = 0;
  if (count.find_first_not_of("0123456789") != std::string::npos ||
      !parseUnsigned(count, kMaxRefusedOpens, n)) {
    return false;
  }
  KYVStatus refusal = KYV_ERR_NO_DEVICE;
  if (paired && !parseFailureStatus(status, refusal)) return false;
  faults.refuseOpens = static_cast<uint32_t>(n);
  faults.refuseStatus = refusal;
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
  if (key == "lose") return parseLose(value, into.faults);
  if (key == "stall") return parseStall(value, into.faults);
  if (key == "drop") return parseDrop(value, into.faults);
  if (key == "refuse-open") return parseRefuseOpen(value, into.faults);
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
