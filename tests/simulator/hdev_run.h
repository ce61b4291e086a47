// Runs an HDevelop program against the loaded module, as HDevelop would:
// the code lines of the .hdev file, statement by statement, with the
// acquisition operators going to the module through the acquisition host.
// It knows the statements and operators the example programs use (control
// flow, try/catch, assignments, the frame-grabber operators, waiting and
// the display operators, which show nothing here); anything else stops the
// run with a finding, so a program that runs here ran every line it reached.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "acq_host.h"

namespace hdevrun {

// One value of a control tuple: an integer, a real, a text, or a handle.
struct Element {
  enum class Kind { kInteger, kReal, kString, kHandle } kind = Kind::kInteger;
  int64_t integer = 0;
  double real = 0;
  std::string text;
};
using Tuple = std::vector<Element>;

struct Outcome {
  bool finished = false;  // the program ran to its end
  std::string stopped;    // otherwise why: "line N: ..." (an uncaught error or a finding)
  std::map<std::string, Tuple> variables;
  // What the program asked of the module, in order: the operator and its code.
  std::vector<std::pair<std::string, int32_t>> calls;
  int count(const std::string& op, int32_t code) const;
};

// Runs the code lines (as examples::hdevCodeLines gives them) on `module`;
// at most `seconds` of the program's own waiting.
Outcome run(acq::Module* module, const std::vector<std::string>& lines, double seconds);

}  // namespace hdevrun
