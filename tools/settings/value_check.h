// One check of a value before the module sees it, for the command line's
// set and --set and for the viewer's /api/set alike: the parameter's type,
// the 32 bits of an integer (unsigned where its range starts at 0), the
// limits of a single-precision real (finite, no denormal), and a warning
// for a value outside the advertised range or off its step, which is sent
// all the same since the device judges.
#pragma once

#include <string>

#include "session/session.h"
#include "settings/params.h"

namespace tool {

// A value as given, before any check: what was typed or what a page sent.
struct GivenValue {
  enum class Kind { kInteger, kReal, kText };
  Kind kind = Kind::kText;
  long long integer = 0;
  double real = 0;
  // The text as typed; for a real typed where an integer or a name is
  // taken, the name. Empty for a number a page sent.
  std::string text;
};

// A value typed on the command line: a whole decimal integer, else a
// decimal real, else a text.
GivenValue givenText(const std::string& text);

struct CheckedValue {
  int type = H_TYPE_INT;  // H_TYPE_INT, H_TYPE_DOUBLE or H_TYPE_STRING
  long long integer = 0;
  double real = 0;
  std::string text;
  std::string warning;  // "" unless outside the advertised range or off its step

  // The host's value record; a text points into this record.
  HostValue host() const;
};

// The value in the parameter's own type (a parameter the tool does not
// know takes it as given); false with the reason ("expects a decimal
// integer", "is an unsigned 32-bit integer, 0 .. 4294967295" ...).
bool checkValue(const ParamInfo* param, const GivenValue& given, CheckedValue* out,
                std::string* reason);

}  // namespace tool
