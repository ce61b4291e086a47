// The module's parameters as a person needs them: type, access, range or
// values, default, category, visibility and current value, all from the
// module's own answers; and setting values converted to the parameter's
// type, each read back.
#pragma once

#include <string>
#include <vector>

#include "session/session.h"

namespace tool {

struct ParamInfo {
  std::string name;
  std::string type;  // "integer", "floating-point", "string", "integer or string", "-"
  std::string access, category, visibility, description;
  std::string range;     // "min .. max, step s" or "-"
  std::string values;    // allowed values or "-"
  std::string fallback;  // the range's default or "-"
  std::string current;   // the value read now, or "-"
  bool ranged = false;   // the numbers of the range, when there is one
  double min = 0, max = 0, step = 0;
};

// Every parameter the module lists, in its order; false with the failure
// reported when the list cannot be had.
bool describeParams(Session* session, std::vector<ParamInfo>* params);
std::string paramsTable(const std::vector<ParamInfo>& params);
// The reference table of the manual: without the current values, which
// belong to one device at one moment. A default that the module takes from
// the instance's current value is found by trying and said as such.
std::string paramsMarkdown(Session* session, const std::vector<ParamInfo>& params);

// "NAME=VALUE" pairs, each converted to its parameter's type, set, and
// read back (printed unless quiet). Stops at the first failure: kExitUsage
// for a pair that is malformed or a value that does not fit the type,
// kExitFailed for a refusal of the module.
int applySettings(Session* session, const std::vector<std::string>& pairs, bool quiet);
// get with the tool's explanations: a write-only parameter and an unknown
// name are said as such (the latter with the nearest known names).
int readParam(Session* session, const std::string& name);
// "did you mean frame_rate, frame_mode?" for a name no parameter has, or "".
std::string nearestNames(const std::vector<ParamInfo>& params, const std::string& name);

// The frame mode a setting of frame_mode asks for (number or name), or -1.
int frameModeOfSettings(Session* session, const std::vector<std::string>& pairs);
// The frame mode a run asks for: its settings' frame_mode, else the
// Generic entries'; -1 for none.
int requestedMode(Session* session, const std::vector<std::string>& sets);

}  // namespace tool
