/*
 * Prints what the module answers to its numbered information queries, as plain lines or as
 * markdown. The query text is resolved through a table of names first and then as a number, and
 * the code found goes to the module; the answer's text and values are printed. With no query
 * given, the table is walked in order, and the first failure ends the walk with its exit status.
 */
#include "info.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "session/errors.h"
#include "session/numbers.h"

namespace tool {

namespace {

struct Query {
  int32_t code;
  const char* name;
  bool hostName;  // the host's own name for the query; false: the tool's label
};

constexpr Query kQueries[] = {
    {2, "general", true},
    {3, "defaults", true},
    {4, "parameters", true},
    {5, "devices", false},
    {6, "revision", true},
    {13, "parameters_readonly", true},
    {14, "parameters_writeonly", true},
    {23, "generic", true},
};

// False also for a code outside the table, so show() tests for a null name as well before it
// prints the label wording.
bool isHostName(int32_t code) {
  for (const Query& q : kQueries) {
    if (q.code == code) return q.hostName;
  }
  return false;
}

constexpr char kUnsupported[] = "Unsupported query!";

const char* nameOf(int32_t code) {
  for (const Query& q : kQueries) {
    if (q.code == code) return q.name;
  }
  return nullptr;
}

// The number a text names: one of the names, or a decimal number.
bool parseQuery(const std::string& text, int32_t* code) {
  for (const Query& q : kQueries) {
    if (sameName(text, q.name)) {
      *code = q.code;
      return true;
    }
  }
  long long number = 0;
  // The int32 bounds make the cast below lossless. A number outside the table is accepted too: "7"
  // is sent to the module, and its answer is printed without a name.
  if (!parseInteger(text, INT32_MIN, INT32_MAX, &number)) return false;
  *code = static_cast<int32_t>(number);
  return true;
}

int show(Session* session, int32_t code, bool markdown) {
  acq::Info info;
  // Emptied first, so that a failure reported below carries only the messages of this query.
  clearModuleMessages();
  const Herror result = acq::info(session->module, code, &info);
  if (result != H_MSG_OK) return reportFailure("info query " + std::to_string(code), result);
  // This refusal comes with a result of H_MSG_OK, so only the text, together with an empty value
  // list, tells it from an answer.
  if (info.text == kUnsupported && info.values.empty()) {
    std::fprintf(stderr, "kyvant: the module does not support query %d (it answered \"%s\")\n",
                 code, info.text.c_str());
    return kExitFailed;
  }
  const char* name = nameOf(code);
  // Both formats take the same three arguments: code 5 is headed "### 5 (the tool's label:
  // devices)", code 6 "### 6 revision".
  if (markdown) {
    // A label of the tool's own is not a name a host program can ask by.
    std::printf(isHostName(code) || name == nullptr ? "### %d %s\n\n%s\n\n"
                                                    : "### %d (the tool's label: %s)\n\n%s\n\n",
                code, name != nullptr ? name : "", info.text.c_str());
    for (const HostValue& v : info.values) std::printf("- `%s`\n", valueText(v).c_str());
    if (!info.values.empty()) std::printf("\n");
    return kExitOk;
  }
  std::printf("query %2d %s: %s\n", code, name != nullptr ? name : "", info.text.c_str());
  for (const HostValue& v : info.values) std::printf("          %s\n", valueText(v).c_str());
  return kExitOk;
}

}  // namespace

std::string infoQueryNames() {
  std::string text;
  for (const Query& q : kQueries) {
    text += (text.empty() ? "" : ", ") + std::to_string(q.code) + " " + q.name;
  }
  return text;
}

int runInfo(Session* session, const std::string& query, bool markdown) {
  if (loadModule(session) != kExitOk) return kExitFailed;
  if (!query.empty()) {
    int32_t code = 0;
    if (!parseQuery(query, &code)) {
      std::fprintf(stderr, "kyvant: info: \"%s\" is no query; give a number or one of: %s\n",
                   query.c_str(), infoQueryNames().c_str());
      return kExitUsage;
    }
    return show(session, code, markdown);
  }
  for (const Query& q : kQueries) {
    const int status = show(session, q.code, markdown);
    if (status != kExitOk) return status;
  }
  return kExitOk;
}

}  // namespace tool
