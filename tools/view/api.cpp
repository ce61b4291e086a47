/*
 * Turns a browser's request into a status and JSON text. handleApi() matches path and method
 * against a table, then passes the request to one handler; those that use the device run inside
 * Grabber::withModule() and answer 503 while the session has no instance. A new setting goes
 * through JSON parsing, the name lookup and the shared value check before the module is asked, so
 * a 400 never touches the device. describeDevice() must have filled the context first, because the
 * lookup and the lists work from its stored metadata. stateJson() needs only the grabber's figures
 * and the stored mode names.
 */
#include "api.h"

#include <cctype>
#include <cmath>

#include "outputs/render.h"
#include "session/errors.h"
#include "session/numbers.h"
#include "settings/value_check.h"

namespace view {

namespace {

using nlohmann::json;

// The replies here are built through this one function, so the replacement of invalid bytes in
// jsonText() covers them all.
Reply reply(unsigned status, const json& body) {
  Reply r;
  r.status = status;
  r.body = jsonText(body);
  return r;
}

// While the camera is let go after a lost connection, to be opened again.
Reply cameraGone() {
  return reply(503, {{"error",
                      {{"kind", "device lost"},
                       {"message",
                        "the connection to the camera was lost; it is being opened "
                        "again"}}}});
}

Reply badRequest(const std::string& message) {
  return reply(400, {{"error", {{"kind", "bad request"}, {"message", message}}}});
}

// Folds ASCII letters only, byte by byte, through the shared helper.
std::string lower(std::string text) {
  for (char& c : text) c = tool::asciiLower(c);
  return text;
}

// Maps a host value to the JSON type a page expects. JSON has no infinity or NaN, so a real that
// is not finite becomes null; a null string pointer becomes an empty text, and a type outside the
// three cases becomes null.
json valueJson(const HostValue& v) {
  switch (v.type) {
    case H_TYPE_INT:
      return static_cast<long long>(v.value.l);
    case H_TYPE_DOUBLE:
      return std::isfinite(v.value.d) ? json(v.value.d) : json(nullptr);
    case H_TYPE_STRING:
      return v.value.s != nullptr ? std::string(v.value.s) : std::string();
    default:
      return nullptr;
  }
}

// The result is an array even for one value: a single integer 25 is sent as [25], and no values as
// [].
json listJson(const std::vector<HostValue>& values) {
  json list = json::array();
  for (const HostValue& v : values) list.push_back(valueJson(v));
  return list;
}

// An 'r' anywhere in the access text counts, so "rw" is readable and "w" is not.
bool readable(const tool::ParamInfo& p) {
  return p.access.find('r') != std::string::npos;
}

// The current value of a readable parameter, null otherwise (lock held).
json currentValue(tool::Session* session, const tool::ParamInfo& p) {
  // A parameter that cannot be read is not asked for, which spares a refusal by the module. A
  // query that fails also gives null, so a page tells "no value" (null) from an empty list.
  if (!readable(p)) return nullptr;
  std::vector<HostValue> values;
  if (acq::getParam(session->module, session->instance, p.name.c_str(), &values) != H_MSG_OK) {
    return nullptr;
  }
  return listJson(values);
}

// Joins the stored metadata with live answers from the module. Range and values start as null and
// are filled only when their query succeeds, so both keys are present for every parameter. The
// caller clears the messages that refused queries may leave behind.
json paramJson(tool::Session* session, const tool::ParamInfo& p) {
  json out = {{"name", p.name},
              {"type", p.type},
              {"access", p.access},
              {"category", p.category},
              {"visibility", p.visibility},
              {"description", p.description},
              {"range", nullptr},
              {"values", nullptr}};
  std::vector<HostValue> values;
  // The range is taken only when exactly four values come back, in the order minimum, maximum,
  // step, default; with fewer, the indexing below would run past the end.
  if (acq::getParam(session->module, session->instance, (p.name + "_range").c_str(), &values) ==
          H_MSG_OK &&
      values.size() == 4) {
    out["range"] = {{"min", valueJson(values[0])},
                    {"max", valueJson(values[1])},
                    {"step", valueJson(values[2])},
                    {"default", valueJson(values[3])}};
  }
  values.clear();
  if (acq::getParam(session->module, session->instance, (p.name + "_values").c_str(), &values) ==
          H_MSG_OK &&
      !values.empty()) {
    out["values"] = listJson(values);
  }
  out["value"] = currentValue(session, p);
  return out;
}

// Ignores case, so "Frame_Rate" finds "frame_rate"; the first match wins and null means no match.
// The pointer leads into context.params and stops being valid when describeDevice() refills that
// list.
const tool::ParamInfo* findParam(const ApiContext& context, const std::string& name) {
  for (const tool::ParamInfo& p : context.params) {
    if (lower(p.name) == lower(name)) return &p;
  }
  return nullptr;
}

// What a page sent, as the shared check takes it: a whole number within
// 64 bits is an integer (a page's 1000.0 too), any other number a real, a
// text a text. Anything else has no reading.
bool givenJson(const json& value, tool::GivenValue* given) {
  using Kind = tool::GivenValue::Kind;
  // The JSON library counts unsigned numbers as integers too. One above INT64_MAX, such as
  // 9223372036854775808, would not fit the signed field, so it goes on to the next branch and is
  // read as a real.
  if (value.is_number_integer() &&
      !(value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))) {
    given->kind = Kind::kInteger;
    given->integer = value.get<int64_t>();
  } else if (value.is_number()) {
    const double real = value.get<double>();
    // The limit of 9.0e18 lies just below 2^63 (about 9.22e18), so the cast two lines down cannot
    // overflow. 1000.0 becomes the integer 1000, while 0.5 and 1e19 stay reals.
    const bool whole = std::isfinite(real) && std::floor(real) == real && std::fabs(real) < 9.0e18;
    given->kind = whole ? Kind::kInteger : Kind::kReal;
    given->integer = whole ? static_cast<long long>(real) : 0;
    given->real = real;
  } else if (value.is_string()) {
    given->kind = Kind::kText;
    given->text = value.get<std::string>();
  } else {
    // Null, true, false, arrays and objects end here; the caller then words the refusal from the
    // parameter's type.
    return false;
  }
  return true;
}

// grab's flag colours, so the page draws the flags channel as grab does.
json flagsJson() {
  json list = json::array();
  for (const tool::FlagColour& f : tool::kFlagColours) {
    list.push_back({{"bit", f.bit}, {"name", f.name}, {"colour", {f.rgb[0], f.rgb[1], f.rgb[2]}}});
  }
  return list;
}

// Reads every setting again, since setting one may change others, and keys them by name. It needs
// the same module access as currentValue(), and it clears the messages, so take a failure's text
// before calling it.
json valuesJson(tool::Session* session, const ApiContext& context) {
  json values = json::object();
  for (const tool::ParamInfo& p : context.params) values[p.name] = currentValue(session, p);
  tool::clearModuleMessages();
  return values;
}

// Checks the request, sets the value, reads it back and answers with all current values. The steps
// up to the value check need no module access, so a bad request is answered without waiting for a
// grab.
Reply setParam(ApiContext& context, const std::string& body) {
  json request;
  try {
    request = json::parse(body);
  } catch (const json::exception& e) {
    // Syntax, and numbers beyond a double (1e999).
    return badRequest(std::string("malformed JSON: ") + e.what());
  }
  // The order matters: contains() and the lookup by key come after the object test, and
  // get<std::string>() below relies on "name" being a string. A null "value" passes here and is
  // refused by givenJson().
  if (!request.is_object() || !request.contains("name") || !request["name"].is_string() ||
      !request.contains("value")) {
    return badRequest("expected {\"name\": NAME, \"value\": VALUE}");
  }
  const std::string name = request["name"].get<std::string>();
  const tool::ParamInfo* p = findParam(context, name);
  if (p == nullptr) {
    std::string names;
    for (const tool::ParamInfo& q : context.params) names += (names.empty() ? "" : ", ") + q.name;
    return badRequest("unknown setting \"" + name + "\"; the settings are " + names);
  }
  // The command line's own check: type, 32 bits, single precision.
  tool::GivenValue given;
  tool::CheckedValue checked;
  std::string reason;
  if (!givenJson(request["value"], &given)) {
    reason = p->type == "integer"             ? "expects a decimal integer"
             : p->type == "floating-point"    ? "expects a decimal floating-point number"
             : p->type == "integer or string" ? "expects an integer or a name"
                                              : "expects a number or a text";
  } else {
    tool::checkValue(p, given, &checked, &reason);
  }
  // An empty reason is the sign of an accepted value, for both branches above.
  if (!reason.empty()) return badRequest(p->name + " " + reason + " (type " + p->type + ")");
  // checked stays in scope until the lambda has run, as the lambda uses its warning and text
  // besides this value.
  const HostValue value = checked.host();
  return context.grabber->withModule([&](tool::Session* session) {
    if (session->instance == nullptr) return cameraGone();
    // Old messages go first, so that failureOf() below collects only what this one set call
    // printed.
    tool::clearModuleMessages();
    const Herror code = acq::setParam(session->module, session->instance, p->name.c_str(), value);
    if (code != H_MSG_OK) {
      Failure f = failureOf("set " + p->name, code);
      // Whatever kind failureOf() chose from the code, a set that failed is shown to the page as
      // refused.
      f.kind = "refused";
      json out = {{"error", toJson(f)}};
      // A "-" means there is nothing to advertise. When both texts are present, the list of values
      // replaces the range.
      if (p->range != "-") out["error"]["advertised"] = p->range;
      if (p->values != "-") out["error"]["advertised"] = p->values;
      if (!checked.warning.empty()) out["warning"] = checked.warning;
      tool::clearModuleMessages();
      out["values"] = valuesJson(session, context);
      return reply(422, out);
    }
    // A frame mode needs more than the module's consent: the stream must deliver it. This check
    // comes before setRequestedMode() and rememberSetting(), so a mode that is not held is neither
    // used for later grabs nor set again after a reopen.
    if (lower(p->name) == "frame_mode") {
      const std::string pair =
          "frame_mode=" +
          (value.type == H_TYPE_STRING ? checked.text : std::to_string(checked.integer));
      // The mode number comes from the same NAME=VALUE form as a settings entry, for example
      // "frame_mode=3", so names and numbers are resolved in one place.
      const int mode = tool::frameModeOfSettings(session, {pair});
      std::string held;
      if (!context.grabber->modeHeld(session, mode, &held)) {
        json out = {
            {"error", {{"what", "set frame_mode"}, {"kind", "mode not held"}, {"message", held}}}};
        out["mode"] = context.grabber->figures().mode;
        // Read after modeHeld() has tried to put the earlier mode back, so the page sees what is
        // really set now.
        out["values"] = valuesJson(session, context);
        return reply(422, out);
      }
      context.grabber->setRequestedMode(mode);
    }
    // The grab loop paces itself by a cached rate, which has to follow the new setting.
    if (lower(p->name) == "frame_rate") context.grabber->readFrameRate(session);
    // Stored under the parameter's own name, not the spelling in the request, so two spellings do
    // not make two entries.
    context.grabber->rememberSetting(p->name, value);
    json out = {{"name", p->name}, {"sent", valueJson(value)}, {"readBack", readable(*p)}};
    if (!checked.warning.empty()) out["warning"] = checked.warning;
    out["value"] = currentValue(session, *p);
    out["values"] = valuesJson(session, context);
    return reply(200, out);
  });
}

Reply snapshot(ApiContext& context) {
  std::string folder, error;
  int files = 0;
  // A failure is a 409 with the grabber's own text, for instance when no frame has been grabbed
  // yet.
  if (!context.grabber->snapshot(context.outFolder, &folder, &files, &error)) {
    return reply(409, {{"error", {{"kind", "snapshot"}, {"message", error}}}});
  }
  return reply(200, {{"folder", folder}, {"files", files}});
}

Reply record(ApiContext& context, const std::string& body) {
  json request;
  try {
    request = json::parse(body);
  } catch (const json::exception& e) {
    // Syntax, and numbers beyond a double (1e999).
    return badRequest(std::string("malformed JSON: ") + e.what());
  }
  // Any other shape, such as [] or {"action": 5}, becomes an empty action and falls through to the
  // 400 at the end.
  const std::string action =
      request.is_object() && request.contains("action") && request["action"].is_string()
          ? request["action"].get<std::string>()
          : "";
  if (action == "start") {
    std::string file, error;
    if (!context.grabber->startRecording(context.outFolder, &file, &error)) {
      return reply(409, {{"error", {{"kind", "record"}, {"message", error}}}});
    }
    return reply(200, {{"recording", true}, {"file", file}});
  }
  if (action == "stop") {
    context.grabber->stopRecording();
    // The figures are read after the stop, when the file is finished and its name and frame count
    // are final. A stop with nothing running also answers 200, with the figures of the last
    // recording.
    const Figures f = context.grabber->figures();
    return reply(200, {{"recording", false},
                       {"file", f.recordFile},
                       {"frames", f.recordedFrames},
                       {"message", f.recordError}});
  }
  return badRequest("expected {\"action\": \"start\"} or {\"action\": \"stop\"}");
}

}  // namespace

std::string jsonText(const json& value) {
  // The indent of -1 keeps the text on one line. The library's default handler would throw on
  // invalid UTF-8.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Both lists are cleared before they are filled, so a second call replaces them. The mode names
// stay empty when the module refuses the query, and entries that are not texts are skipped.
void describeDevice(tool::Session* session, ApiContext* context) {
  context->params.clear();
  tool::describeParams(session, &context->params);
  std::vector<HostValue> names;
  context->modeNames.clear();
  if (acq::getParam(session->module, session->instance, "frame_mode_values", &names) == H_MSG_OK) {
    for (const HostValue& v : names) {
      if (v.type == H_TYPE_STRING && v.value.s != nullptr) context->modeNames.push_back(v.value.s);
    }
  }
  tool::clearModuleMessages();
}

json stateJson(const ApiContext& context) {
  // One copy of the figures serves the whole message, so its numbers belong to the same moment.
  const Figures f = context.grabber->figures();
  json out = {{"type", "state"},
              {"frames", f.frames},
              {"grabRate", f.grabRate},
              {"cameraRate", f.cameraRate},
              {"dropped", f.dropped},
              {"mode", f.mode},
              {"modes", context.modeNames},
              {"failing", f.failing},
              {"failures", f.failures},
              {"error", f.failing ? toJson(f.failure) : json(nullptr)},
              {"connection",
               {{"lost", f.connectionLost},
                {"lostAt", f.lostAtMs},
                {"backAt", f.backAtMs},
                {"losses", f.losses},
                {"reopens", f.reopens}}},
              {"recording",
               {{"on", f.recording},
                {"file", f.recordFile},
                {"frames", f.recordedFrames},
                {"message", f.recordError}}}};
  return out;
}

Reply handleApi(ApiContext& context, const std::string& method, const std::string& path,
                const std::string& body) {
  struct Route {
    const char* path;
    const char* method;
  };
  static const Route kRoutes[] = {{"/api/params", "GET"},
                                  {"/api/state", "GET"},
                                  {"/api/set", "POST"},
                                  {"/api/snapshot", "POST"},
                                  {"/api/record", "POST"}};
  const Route* route = nullptr;
  for (const Route& r : kRoutes) {
    // The whole path must match: "/api/state/" is not found.
    if (path == r.path) route = &r;
  }
  if (route == nullptr) {
    return reply(404,
                 {{"error", {{"kind", "not found"}, {"message", "no such address: " + path}}}});
  }
  if (method != route->method) {
    Reply r = reply(
        405,
        {{"error", {{"kind", "method"}, {"message", path + " takes " + route->method + " only"}}}});
    r.allow = route->method;
    return r;
  }
  if (path == "/api/params") {
    return context.grabber->withModule([&](tool::Session* session) {
      if (session->instance == nullptr) return cameraGone();
      json list = json::array();
      for (const tool::ParamInfo& p : context.params) list.push_back(paramJson(session, p));
      tool::clearModuleMessages();
      return reply(200, {{"params", list}, {"flags", flagsJson()}});
    });
  }
  if (path == "/api/state") return reply(200, stateJson(context));
  if (path == "/api/set") return setParam(context, body);
  if (path == "/api/snapshot") return snapshot(context);
  // Only "/api/record" is left here, because the table has turned away other paths. A route added
  // to the table needs its own branch above, or it would end up in record().
  return record(context, body);
}

}  // namespace view
