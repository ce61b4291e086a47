#include "settings_file.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "outputs/output_file.h"
#include "params.h"
#include "session/errors.h"
#include "wide_path.h"

namespace tool {

namespace {

// Parameters that are commands or that name a place rather than hold a
// setting: setting them again would do something, not restore something.
bool kept(const ParamInfo& p) {
  return p.access.find('r') != std::string::npos && p.access.find('w') != std::string::npos &&
         p.name.rfind("do_", 0) != 0;
}

}  // namespace

bool saveSettings(Session* session, const std::string& path) {
  std::vector<ParamInfo> params;
  if (!describeParams(session, &params)) return false;
  nlohmann::ordered_json settings = nlohmann::ordered_json::object();
  for (const ParamInfo& p : params) {
    if (!kept(p)) continue;
    std::vector<HostValue> values;
    if (acq::getParam(session->module, session->instance, p.name.c_str(), &values) != H_MSG_OK ||
        values.size() != 1) {
      continue;
    }
    const HostValue& v = values[0];
    if (v.type == H_TYPE_INT) {
      settings[p.name] = static_cast<long long>(v.value.l);
    } else if (v.type == H_TYPE_DOUBLE) {
      settings[p.name] = v.value.d;
    } else if (v.type == H_TYPE_STRING && v.value.s != nullptr) {
      settings[p.name] = v.value.s;
    }
  }
  clearModuleMessages();
  const std::string text = settings.dump(2) + "\n";
  std::string error;
  if (!writeWhole(
          path, Existing::kReplaceRegularFile,
          [&](OutputFile& file) { return file.write(text.data(), text.size()); }, &error)) {
    std::fprintf(stderr, "kyvant: settings not saved: %s\n", error.c_str());
    return false;
  }
  return true;
}

bool loadSettings(const std::string& path, std::vector<std::string>* pairs) {
  std::ifstream in(widepath::fsPath(path), std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kyvant: cannot read the settings file %s\n", path.c_str());
    return false;
  }
  const nlohmann::ordered_json settings = nlohmann::ordered_json::parse(in, nullptr, false);
  if (settings.is_discarded() || !settings.is_object()) {
    std::fprintf(stderr,
                 "kyvant: the settings file %s is not a JSON object of parameter names and "
                 "values\n",
                 path.c_str());
    return false;
  }
  for (const auto& item : settings.items()) {
    const nlohmann::ordered_json& value = item.value();
    std::string text;
    if (value.is_number_integer()) {
      text = std::to_string(value.get<long long>());
    } else if (value.is_number_float()) {
      char number[40];
      std::snprintf(number, sizeof number, "%.9g", value.get<double>());
      text = number;
      // A whole number is still a floating-point value.
      if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    } else if (value.is_string()) {
      text = value.get<std::string>();
    } else {
      std::fprintf(stderr, "kyvant: the settings file %s: %s is neither a number nor a text\n",
                   path.c_str(), item.key().c_str());
      return false;
    }
    pairs->push_back(item.key() + "=" + text);
  }
  return true;
}

}  // namespace tool
