// The viewer's JSON interface, below /api/. Reading is GET and changes
// nothing; every change is a POST with a JSON body:
//
//   GET  /api/params    every parameter's metadata (from the module's own
//                       answers) and its current value, and the colours of
//                       the flag bits as kyvant grab draws them
//   GET  /api/state     the figures, the frame modes, the last failure
//   POST /api/set       {"name": N, "value": V}: set through the module and
//                       read back; 400 for malformed JSON, an unknown name or
//                       a value the tool's check refuses, 422 with the
//                       module's refusal (code, name, meaning, message) or a
//                       stream's refusal of a frame mode it does not hold;
//                       "warning" for a value outside the advertised range
//   POST /api/snapshot  the current frame's files, as kyvant grab writes them
//   POST /api/record    {"action": "start" | "stop"}: a stream file, as
//                       kyvant record writes it
#pragma once

#include <string>
#include <vector>

#include "grabber.h"
#include "settings/params.h"

namespace view {

struct Reply {
  unsigned status = 200;
  std::string body;   // JSON
  std::string allow;  // the Allow header of a 405
};

struct ApiContext {
  Grabber* grabber = nullptr;
  std::string outFolder;                // snapshots and recordings go below it
  std::vector<tool::ParamInfo> params;  // metadata, read once at the start
  std::vector<std::string> modeNames;
};

// Reads what does not change while the device is open (lock held).
void describeDevice(tool::Session* session, ApiContext* context);
// The reply for a request below /api/; may block on the module (call it
// off the network thread).
Reply handleApi(ApiContext& context, const std::string& method, const std::string& path,
                const std::string& body);
// JSON as text, with every byte that is not UTF-8 replaced (U+FFFD): a
// request may echo any bytes back, and none may stop an answer.
std::string jsonText(const nlohmann::json& value);
// The status message sent to every browser twice a second (without the
// per-browser figures).
nlohmann::json stateJson(const ApiContext& context);

}  // namespace view
