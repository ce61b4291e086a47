/*
 * Reads, describes and sets the parameters of the session's open instance through the module's get
 * and set calls. describeParams asks for the list of names and then for each name's metadata; the
 * tables, the hints after a failed get and the checks before a set all work from the list it
 * fills. applySettings checks every pair against that list before it sets the first one, then sets
 * them in the order given. Metadata the module does not answer is held as "-", and later code
 * tests for that text.
 */
#include "params.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "session/errors.h"
#include "session/numbers.h"
#include "settings/value_check.h"

namespace tool {

namespace {

// Drops the result code, so callers treat a refused query as metadata the parameter does not have,
// not as an error.
bool query(Session* session, const std::string& name, std::vector<HostValue>* values) {
  return acq::getParam(session->module, session->instance, name.c_str(), values) == H_MSG_OK;
}

// Asks for NAME_suffix and takes the first value. A refusal, an empty answer, a value that is no
// string and a null string all give "-".
std::string single(Session* session, const std::string& name, const char* suffix) {
  std::vector<HostValue> values;
  if (!query(session, name + "_" + suffix, &values) || values.empty() ||
      values[0].type != H_TYPE_STRING || values[0].value.s == nullptr) {
    return "-";
  }
  return values[0].value.s;
}

// Works the type out from three queries in falling order of trust: NAME_range, NAME_values, then
// the value itself. A later answer names the type only while it is still "-", but its text is kept
// either way. The numeric limits in info are written only when there is a range; otherwise ranged,
// min, max and step stay as the caller had them.
std::string typeOf(Session* session, const std::string& name, ParamInfo* info, std::string* range,
                   std::string* fallback, std::string* allowed, std::string* current) {
  std::vector<HostValue> values;
  std::string type = "-";
  *range = *fallback = *allowed = *current = "-";
  // A range answer is minimum, maximum, step and default, in that order. An answer of another
  // length is passed over as if there were none.
  if (query(session, name + "_range", &values) && values.size() == 4) {
    type = values[0].type == H_TYPE_DOUBLE ? "floating-point" : "integer";
    const auto number = [](const HostValue& v) {
      return v.type == H_TYPE_DOUBLE ? v.value.d : static_cast<double>(v.value.l);
    };
    info->ranged = true;
    info->min = number(values[0]);
    info->max = number(values[1]);
    info->step = number(values[2]);
    *range =
        valueText(values[0]) + " .. " + valueText(values[1]) + ", step " + valueText(values[2]);
    *fallback = valueText(values[3]);
  }
  // Emptied before each query, so values left by the one before cannot be taken for this one's
  // answer.
  values.clear();
  if (query(session, name + "_values", &values) && !values.empty()) {
    const bool ints = std::any_of(values.begin(), values.end(),
                                  [](const HostValue& v) { return v.type == H_TYPE_INT; });
    const bool strings = std::any_of(values.begin(), values.end(),
                                     [](const HostValue& v) { return v.type == H_TYPE_STRING; });
    // A list holding both 3 and "auto" gives "integer or string"; one holding only integers gives
    // "integer".
    if (type == "-") type = ints && strings ? "integer or string" : ints ? "integer" : "string";
    *allowed = listText(values);
  }
  values.clear();
  if (query(session, name, &values) && !values.empty()) {
    *current = listText(values);
    if (type == "-") {
      type = values[0].type == H_TYPE_STRING   ? "string"
             : values[0].type == H_TYPE_DOUBLE ? "floating-point"
                                               : "integer";
    }
  }
  return type;
}

// Leaves at least one space after the text, so columns never run together. With width 7, "rw" gets
// five spaces, while a text of seven characters gets one and pushes the rest of its line right by
// one.
std::string padded(const std::string& text, size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::string lower(std::string text) {
  for (char& c : text) c = asciiLower(c);
  return text;
}

// The result points into params, so it holds only while that vector is neither changed nor
// destroyed. Null when no name matches.
const ParamInfo* findParam(const std::vector<ParamInfo>& params, const std::string& name) {
  for (const ParamInfo& p : params) {
    if (lower(p.name) == lower(name)) return &p;
  }
  return nullptr;
}

// A text decimalInteger refuses leaves *out alone, but an overflowing one has already written the
// clamped value when this returns false. Callers must look at the result first.
bool wholeInteger(const std::string& text, long long* out) {
  if (!decimalInteger(text)) return false;
  errno = 0;
  char* end = nullptr;
  *out = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && end != text.c_str() && *end == '\0';
}

// Edits from one name to the other, letters compared without case.
size_t distance(const std::string& a, const std::string& b) {
  // One row of the edit-distance table is enough. Before round i, row[j] holds the edits from the
  // first i - 1 letters of a to the first j of b. Swapped letters count as two edits: "gian" to
  // "gain" is 2.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saved before row[j] is overwritten: it is the diagonal neighbour of the next column.
      const size_t above = row[j];
      const bool same = asciiLower(a[i - 1]) == asciiLower(b[j - 1]);
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

// Gives every name that shares the smallest distance, in list order. The limit grows with the
// length typed: up to 2 edits for a name of 8 letters or fewer, 4 for one of 12. Beyond it the
// answer is "", so the caller can append the result without a test.
std::string nearestNames(const std::vector<ParamInfo>& params, const std::string& name) {
  size_t best = std::string::npos;
  std::string names;
  for (const ParamInfo& p : params) {
    const size_t d = distance(name, p.name);
    if (d < best) {
      best = d;
      names = p.name;
    } else if (d == best) {
      names += ", " + p.name;
    }
  }
  // Only names near enough to be a typo of it.
  if (names.empty() || best > std::max<size_t>(2, name.size() / 3)) return "";
  return "; did you mean " + names + "?";
}

// Prints the value, or the failure and a hint. The exit status is that of the failed get whatever
// the hints find, and only an unknown name is looked into further.
int readParam(Session* session, const std::string& name) {
  std::vector<HostValue> values;
  clearModuleMessages();
  const Herror code = acq::getParam(session->module, session->instance, name.c_str(), &values);
  if (code == H_MSG_OK) {
    std::printf("%s = %s\n", name.c_str(), listText(values).c_str());
    return kExitOk;
  }
  const int status = reportFailure("get " + name, code);
  if (code != H_ERR_FG_UNKNOWN_NAME) return status;
  std::vector<ParamInfo> params;
  if (!describeParams(session, &params)) return status;
  // NAME_range and the other metadata suffixes belong to their parameter.
  std::string base = name;
  // Strips one suffix at most, so "gain_range" is looked up as "gain". A name that is nothing but
  // a suffix is kept, since the base would be empty.
  for (const char* suffix :
       {"_range", "_values", "_access", "_category", "_visibility", "_description", "_default"}) {
    const std::string end = suffix;
    if (lower(base).size() > end.size() &&
        lower(base).compare(base.size() - end.size(), end.size(), end) == 0) {
      base = base.substr(0, base.size() - end.size());
      break;
    }
  }
  // The write-only hint needs a name typed without a suffix: a refused NAME_range says nothing
  // about whether NAME itself can be read. A suffixed name whose parameter exists gets no hint
  // beyond the failure already reported.
  const ParamInfo* param = findParam(params, base);
  if (param != nullptr && lower(base) == lower(name) &&
      param->access.find('r') == std::string::npos) {
    std::fprintf(stderr, "kyvant: %s is write-only: it can be set, not read back\n",
                 param->name.c_str());
  } else if (param == nullptr) {
    std::fprintf(stderr, "kyvant: no parameter is named %s%s\n", base.c_str(),
                 nearestNames(params, base).c_str());
  }
  return status;
}

// Adds to params without emptying it first. Only a failure to get the list of names returns false;
// a parameter that refuses its metadata is still listed, with "-" in those fields. Seven queries
// go out for each name, so callers fetch the list once and pass it on.
bool describeParams(Session* session, std::vector<ParamInfo>* params) {
  std::vector<HostValue> names;
  const Herror code =
      acq::getParam(session->module, session->instance, "available_param_names", &names);
  if (code != H_MSG_OK) {
    reportFailure("get available_param_names", code);
    return false;
  }
  for (const HostValue& n : names) {
    if (n.type != H_TYPE_STRING || n.value.s == nullptr) continue;
    ParamInfo p;
    p.name = n.value.s;
    p.type = typeOf(session, p.name, &p, &p.range, &p.fallback, &p.values, &p.current);
    p.access = single(session, p.name, "access");
    p.category = single(session, p.name, "category");
    p.visibility = single(session, p.name, "visibility");
    p.description = single(session, p.name, "description");
    params->push_back(p);
  }
  // Drops the messages of the queries above, among them those for metadata a parameter does not
  // have.
  clearModuleMessages();
  return true;
}

// Two lines for each parameter: the columns, then the description. The widths in the heading and
// in the rows must be changed together.
std::string paramsTable(const std::vector<ParamInfo>& params) {
  std::string text = padded("name", 31) + padded("type", 18) + padded("access", 7) +
                     padded("current", 16) + padded("default", 10) + "range or values\n";
  for (const ParamInfo& p : params) {
    const std::string limits = p.range != "-" ? p.range : p.values;
    text += padded(p.name, 31) + padded(p.type, 18) + padded(p.access, 7) + padded(p.current, 16) +
            padded(p.fallback, 10) + limits + "\n";
    text += "    " + p.description + "; " + p.category + ", visibility " + p.visibility + "\n";
  }
  return text;
}

namespace {

// Whether the default that the range query gives is the instance's current
// value rather than a fixed one: set the value one higher, ask the range
// again, and put the value back.
bool defaultFollowsValue(Session* session, const ParamInfo& p) {
  // Only an integer that can be read and written can be probed this way. With a value of 100, the
  // probe sets 101; if the fourth range value is then 101 too, the default follows the value. A
  // refused set, as may happen at the maximum, counts as not following.
  if (p.type != "integer" || p.range == "-" || p.access != "rw") return false;
  std::vector<HostValue> now;
  if (!query(session, p.name, &now) || now.size() != 1 || now[0].type != H_TYPE_INT) return false;
  const HostValue before = now[0];
  HostValue probe = before;
  probe.value.l = before.value.l + 1;
  if (acq::setParam(session->module, session->instance, p.name.c_str(), probe) != H_MSG_OK) {
    return false;
  }
  std::vector<HostValue> range;
  const bool follows = query(session, p.name + "_range", &range) && range.size() == 4 &&
                       range[3].type == H_TYPE_INT && range[3].value.l == probe.value.l;
  // Runs whether or not the range query succeeded, because the probe has been set by now.
  acq::setParam(session->module, session->instance, p.name.c_str(), before);
  return follows;
}

}  // namespace

// Unlike paramsTable this needs the session, because it probes the instance: writable integers
// with a range are changed for a moment and put back. The defaults shown come from params,
// gathered before any probe.
std::string paramsMarkdown(Session* session, const std::vector<ParamInfo>& params) {
  std::string text =
      "| parameter | type | access | range (min .. max, step) or values | default | category | "
      "visibility | description |\n|---|---|---|---|---|---|---|---|\n";
  bool anyFollows = false;
  for (const ParamInfo& p : params) {
    const std::string limits = p.range != "-" ? p.range : p.values;
    const bool follows = defaultFollowsValue(session, p);
    anyFollows = anyFollows || follows;
    const std::string fallback =
        follows ? "the current value (here " + p.fallback + ")" : p.fallback;
    text += "| `" + p.name + "` | " + p.type + " | " + p.access + " | " + limits + " | " +
            fallback + " | " + p.category + " | " + p.visibility + " | " + p.description + " |\n";
  }
  // The list of names is itself a parameter, though not in the list: its
  // row, from the same answers, after the others.
  if (std::none_of(params.begin(), params.end(),
                   [](const ParamInfo& p) { return p.name == "available_param_names"; })) {
    ParamInfo p;
    p.name = "available_param_names";
    p.type = typeOf(session, p.name, &p, &p.range, &p.fallback, &p.values, &p.current);
    p.access = single(session, p.name, "access");
    p.category = single(session, p.name, "category");
    p.visibility = single(session, p.name, "visibility");
    p.description = single(session, p.name, "description");
    // Without an answer to the list query there is nothing to describe, so both the row and the
    // note below it are left out.
    if (p.current != "-") {
      HostValue value{};
      value.type = H_TYPE_STRING;
      value.value.s = "x";
      // Made only for its result code, which the note quotes.
      const Herror set = acq::setParam(session->module, session->instance, p.name.c_str(), value);
      text += "| `" + p.name + "` | " + p.type + " (a list) | " + p.access + " | - | - | " +
              p.category + " | " + p.visibility + " | " + p.description + " |\n";
      text +=
          "\n`available_param_names` is not among the names it answers (the rows above it). "
          "It is got; a set answers " +
          std::to_string(set) +
          ". Its access, category and visibility are what the module answers for it (\"-\": "
          "no answer).\n";
    }
    clearModuleMessages();
  }
  if (anyFollows) {
    text +=
        "\nA default that is \"the current value\" is the fourth value of the range query: the "
        "module answers there whatever the instance holds at that moment, not a fixed default.\n";
  }
  return text;
}

namespace {

// Why a NAME=VALUE pair cannot be set at all ("" when it can): checked for
// every pair before the first is set, so a refusal leaves the device as it
// was.
std::string refusal(Session* session, const std::vector<ParamInfo>& params, const std::string& pair,
                    CheckedValue* checked) {
  // The first '=' divides the pair, so a value may hold more of them: "a=b=c" sets a to "b=c". An
  // empty name is refused, an empty value goes on to checkValue.
  const size_t eq = pair.find('=');
  if (eq == std::string::npos || eq == 0) {
    return "setting \"" + pair + "\" is not of the form NAME=VALUE";
  }
  const std::string name = pair.substr(0, eq);
  const std::string text = pair.substr(eq + 1);
  const ParamInfo* param = findParam(params, name);
  if (param == nullptr) {
    // Reached only when the name as typed is unknown. "gain =5" has the name "gain ", which trims
    // to a known one, so the answer proposes "gain=5" instead of calling the name unknown.
    const size_t first = name.find_first_not_of(" \t");
    const size_t last = name.find_last_not_of(" \t");
    const std::string trimmed =
        first == std::string::npos ? "" : name.substr(first, last - first + 1);
    const size_t start = text.find_first_not_of(" \t");
    if (trimmed != name && findParam(params, trimmed) != nullptr) {
      return "setting \"" + pair + "\" has spaces around its '=': give it as " + trimmed + "=" +
             (start == std::string::npos ? "" : text.substr(start));
    }
    for (const GenericKey& key : session->keys) {
      if (key.key == name) {
        return name +
               " is a Generic entry, not a parameter: give it where the Generic entries "
               "go (set: -g " +
               pair + ")";
      }
    }
    return "no parameter is named " + name + nearestNames(params, name);
  }
  std::string reason;
  // Fills checked, which applySettings later sends, so the value that was checked is the value
  // that is set.
  if (!checkValue(param, givenText(text), checked, &reason)) {
    return name + " " + reason + " (type " + param->type + "), not \"" + text + "\"";
  }
  return "";
}

}  // namespace

// Two passes: the first refuses, the second sets. A refusal gives kExitUsage with the device
// untouched. A failure in the second pass stops there with the module's status, and the pairs
// before it stay set.
int applySettings(Session* session, const std::vector<std::string>& pairs, bool quiet) {
  if (pairs.empty()) return kExitOk;
  std::vector<ParamInfo> params;
  if (!describeParams(session, &params)) return kExitFailed;
  // values[i] belongs to pairs[i]; both passes rely on the shared index.
  std::vector<CheckedValue> values(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    const std::string why = refusal(session, params, pairs[i], &values[i]);
    if (why.empty()) continue;
    std::fprintf(stderr, "kyvant: %s; nothing was set\n", why.c_str());
    return kExitUsage;
  }
  for (size_t i = 0; i < pairs.size(); ++i) {
    const std::string& pair = pairs[i];
    const size_t eq = pair.find('=');
    const std::string name = pair.substr(0, eq);
    // Not null here: the first pass found this name in the same list, and found the '=' as well.
    const ParamInfo* param = findParam(params, name);
    const CheckedValue& checked = values[i];
    const HostValue value = checked.host();
    if (!checked.warning.empty())
      std::fprintf(stderr, "kyvant: warning: %s\n", checked.warning.c_str());
    clearModuleMessages();
    const Herror code = acq::setParam(session->module, session->instance, name.c_str(), value);
    if (code != H_MSG_OK) {
      const int status = reportFailure("set " + name + " to " + valueText(value), code);
      // An unknown-name code for a listed parameter is not a typo, so its access decides the hint.
      // For other codes the advertised range or values are printed, as the value may be what was
      // refused.
      if (code == H_ERR_FG_UNKNOWN_NAME && param->access.find('w') == std::string::npos) {
        std::fprintf(stderr, "kyvant: %s is read-only: it can be got, not set\n",
                     param->name.c_str());
      } else if (code == H_ERR_FG_UNKNOWN_NAME) {
        // Listed and writable, yet refused by name: a command the interface
        // lists but does not carry out, whatever the value.
        std::fprintf(stderr,
                     "kyvant: %s is listed (access %s), but the module does not carry it out: "
                     "its set answers %d whatever the value\n",
                     param->name.c_str(), param->access.c_str(), static_cast<int>(code));
      } else if (param->range != "-" || param->values != "-") {
        std::fprintf(stderr, "the module advertises for %s: %s\n", name.c_str(),
                     param->range != "-" ? param->range.c_str() : param->values.c_str());
      }
      return status;
    }
    // Quiet also saves the query that reads the value back.
    if (quiet) continue;
    std::vector<HostValue> back;
    // Prints what the module answers after the set, which can differ from the value sent.
    const bool readable = param != nullptr && param->access.find('r') != std::string::npos;
    if (readable &&
        acq::getParam(session->module, session->instance, name.c_str(), &back) == H_MSG_OK) {
      std::printf("%s = %s\n", name.c_str(), listText(back).c_str());
    } else {
      std::printf("%s set to %s (write-only: not read back)\n", name.c_str(),
                  valueText(value).c_str());
    }
  }
  clearModuleMessages();
  return kExitOk;
}

// Gives -1 when no pair sets a frame mode. Of several, the last one that can be resolved wins; a
// name not in the list leaves the earlier result standing.
int frameModeOfSettings(Session* session, const std::vector<std::string>& pairs) {
  int mode = -1;
  std::vector<HostValue> names;
  acq::getParam(session->module, session->instance, "frame_mode_values", &names);
  for (const std::string& pair : pairs) {
    const size_t eq = pair.find('=');
    if (eq == std::string::npos || lower(pair.substr(0, eq)) != "frame_mode") continue;
    const std::string text = pair.substr(eq + 1);
    long long number = 0;
    if (wholeInteger(text, &number)) {
      mode = static_cast<int>(number);
      continue;
    }
    // A name stands for its position among the string values, compared without case: the second
    // string gives 1. Values of another type are skipped without being counted, so they do not
    // shift the positions.
    int index = 0;
    for (const HostValue& v : names) {
      if (v.type != H_TYPE_STRING) continue;
      if (v.value.s != nullptr && lower(v.value.s) == lower(text)) mode = index;
      ++index;
    }
  }
  return mode;
}

// A setting wins over the Generic entries the session was opened with. A negative result, even
// from "frame_mode=-1", falls back to those entries.
int requestedMode(Session* session, const std::vector<std::string>& sets) {
  const int fromSettings = frameModeOfSettings(session, sets);
  return fromSettings >= 0 ? fromSettings : frameModeOf(session->keys, session->generic);
}

}  // namespace tool
