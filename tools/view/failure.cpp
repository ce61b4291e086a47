/*
 * Turns a failed module call into a Failure: the code is sorted into a kind and looked up in the
 * result table, and the module's pending messages are added without the drop notices. toJson()
 * then gives the form the page reads.
 */
#include "failure.h"

#include "frames/drop_counter.h"
#include "session/errors.h"

namespace view {

namespace {

const char* kindOf(Herror code) {
  switch (code) {
    case H_ERR_FG_TIMEOUT:
      return "timeout";
    case H_ERR_FG_NOT_CONNECTED:
    case H_ERR_FG_INVALID_HANDLE:
      return "device lost";
    default:
      return "refused";
  }
}

}  // namespace

Failure failureOf(const std::string& what, Herror code) {
  Failure f;
  f.code = code;
  f.what = what;
  f.kind = kindOf(code);
  const tool::ResultCode* entry = tool::findResultCode(code);
  f.name = entry != nullptr ? entry->name : "unknown";
  f.meaning = entry != nullptr ? entry->meaning : "unknown result code";
  const std::string messages = tool::moduleMessages();
  size_t at = 0;
  while (at < messages.size()) {
    // For the last line without a newline, end is npos; end - at is then still large enough for
    // substr() to take the rest, and the loop breaks below.
    const size_t end = messages.find('\n', at);
    const std::string line = messages.substr(at, end - at);
    // Drops are counted on their own; here they would hide the reason.
    if (!tool::isDropMessage(line.c_str())) f.message += line + "\n";
    if (end == std::string::npos) break;
    at = end + 1;
  }
  while (!f.message.empty() && f.message.back() == '\n') f.message.pop_back();
  return f;
}

nlohmann::json toJson(const Failure& f) {
  return {{"what", f.what}, {"kind", f.kind},       {"code", f.code},
          {"name", f.name}, {"meaning", f.meaning}, {"message", f.message}};
}

}  // namespace view
