#include "value_check.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "session/numbers.h"

namespace tool {

namespace {

bool wholeInteger(const std::string& text, long long* out) {
  if (!decimalInteger(text)) return false;
  errno = 0;
  char* end = nullptr;
  *out = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && end != text.c_str() && *end == '\0';
}

bool wholeReal(const std::string& text, double* out) {
  if (!decimalReal(text)) return false;
  char* end = nullptr;
  *out = std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0' && std::isfinite(*out);
}

// The integers a parameter of 32 bits holds: unsigned where its range
// starts at 0 or above, else signed; without a range either reading.
void integerLimits(const ParamInfo* param, long long* low, long long* high, const char** kind) {
  if (param != nullptr && param->ranged && param->min >= 0) {
    *low = 0;
    *high = 4294967295LL;
    *kind = "an unsigned 32-bit integer";
  } else if (param != nullptr && param->ranged) {
    *low = -2147483648LL;
    *high = 2147483647LL;
    *kind = "a signed 32-bit integer";
  } else {
    *low = -2147483648LL;
    *high = 4294967295LL;
    *kind = "a 32-bit integer";
  }
}

// A single-precision value: finite, not beyond its largest, and not so
// small that it would be lost (0 itself is fine). Judged by the single it
// rounds to, so the limits as printed (1.17549435e-38, 3.40282347e+38, each
// a little off the exact limit) are taken as the limits they name.
bool fitsSingle(double value) {
  if (!std::isfinite(value)) return false;
  const double size = std::fabs(value);
  // Above this a double rounds beyond the largest single (half its last
  // step past it); below it the conversion is defined.
  const double roundsToMax = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
  if (size >= roundsToMax) return false;
  const float single = static_cast<float>(size);
  return size == 0 || (std::isfinite(single) && single >= FLT_MIN);
}

// An integer within the parameter's 32 bits; a whole real beyond them
// (a page's 1e20) is told the limits too.
bool checkInteger(const ParamInfo* param, const GivenValue& given, CheckedValue* out,
                  std::string* reason) {
  long long low = 0, high = 0;
  const char* kind = "";
  integerLimits(param, &low, &high, &kind);
  const std::string limits =
      std::string("is ") + kind + ", " + std::to_string(low) + " .. " + std::to_string(high);
  if (given.kind == GivenValue::Kind::kReal && std::isfinite(given.real) &&
      std::floor(given.real) == given.real &&
      (given.real < static_cast<double>(low) || given.real > static_cast<double>(high))) {
    *reason = limits;
    return false;
  }
  if (given.kind != GivenValue::Kind::kInteger) {
    *reason = "expects a decimal integer";
    return false;
  }
  if (given.integer < low || given.integer > high) {
    *reason = limits;
    return false;
  }
  out->type = H_TYPE_INT;
  out->integer = given.integer;
  return true;
}

// A value the module advertises no room for is still sent, since the
// device judges; the range is said so the answer is no surprise.
std::string rangeWarning(const ParamInfo& param, const CheckedValue& value) {
  if (!param.ranged || value.type == H_TYPE_STRING) return "";
  // The module's own default is what the device starts with, whatever the
  // range says (lib_param_value: 0 under a minimum of the smallest single).
  if (valueText(value.host()) == param.fallback) return "";
  // A real as the single the device keeps, as the range's own limits are.
  // (fitsSingle has held it to the singles, so the conversion is defined.)
  const double v = value.type == H_TYPE_INT ? static_cast<double>(value.integer)
                   : param.type == "floating-point"
                       ? static_cast<double>(static_cast<float>(value.real))
                       : value.real;
  const bool outside = v < param.min || v > param.max;
  double steps = param.step > 0 ? (v - param.min) / param.step : 0;
  const bool offStep = !outside && param.step > 0 && std::fabs(steps - std::round(steps)) > 1e-6;
  if (!outside && !offStep) return "";
  return param.name + " " + valueText(value.host()) + " is " +
         (outside ? "outside" : "off the step of") + " the advertised range " + param.range +
         "; sent all the same, the device judges";
}

}  // namespace

GivenValue givenText(const std::string& text) {
  GivenValue given;
  given.text = text;
  if (wholeInteger(text, &given.integer)) {
    given.kind = GivenValue::Kind::kInteger;
  } else if (wholeReal(text, &given.real)) {
    given.kind = GivenValue::Kind::kReal;
  }
  return given;
}

HostValue CheckedValue::host() const {
  if (type == H_TYPE_DOUBLE) return acq::realValue(real);
  if (type == H_TYPE_STRING) return acq::stringValue(text.c_str());
  return acq::intValue(integer);
}

bool checkValue(const ParamInfo* param, const GivenValue& given, CheckedValue* out,
                std::string* reason) {
  const std::string type = param != nullptr ? param->type : "-";
  *out = CheckedValue{};
  if (type == "floating-point") {
    if (given.kind == GivenValue::Kind::kText) {
      *reason = "expects a decimal floating-point number";
      return false;
    }
    const double real =
        given.kind == GivenValue::Kind::kInteger ? static_cast<double>(given.integer) : given.real;
    if (!fitsSingle(real)) {
      *reason =
          "is single-precision floating-point: finite, 0 or of size 1.17549435e-38 .. "
          "3.40282347e+38";
      return false;
    }
    out->type = H_TYPE_DOUBLE;
    out->real = real;
  } else if (type == "integer") {
    if (!checkInteger(param, given, out, reason)) return false;
  } else if (type == "integer or string") {
    if (given.kind == GivenValue::Kind::kInteger) {
      if (!checkInteger(param, given, out, reason)) return false;
    } else if (given.kind == GivenValue::Kind::kText || !given.text.empty()) {
      out->type = H_TYPE_STRING;
      out->text = given.text;
    } else {
      *reason = "expects an integer or a name";
      return false;
    }
  } else if (given.kind == GivenValue::Kind::kInteger) {
    out->type = H_TYPE_INT;
    out->integer = given.integer;
  } else if (given.kind == GivenValue::Kind::kReal) {
    out->type = H_TYPE_DOUBLE;
    out->real = given.real;
  } else {
    out->type = H_TYPE_STRING;
    out->text = given.text;
  }
  if (param != nullptr) out->warning = rangeWarning(*param, *out);
  return true;
}

}  // namespace tool
