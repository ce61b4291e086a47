// A refusal of the module as the page shows it: the result code, its name
// and meaning from the tool's table, and what the module printed.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "halcon_interface.h"

namespace view {

struct Failure {
  Herror code = H_MSG_OK;
  std::string what;     // "grab", "set integration_time" ...
  std::string kind;     // "timeout", "device lost", "refused"
  std::string name;     // "H_ERR_FG_TIMEOUT"
  std::string meaning;  // one line
  std::string message;  // the module's messages, one per line
};

// Takes the module's messages since the last clear (call with the module's
// lock held, right after the failed call).
Failure failureOf(const std::string& what, Herror code);
nlohmann::json toJson(const Failure& failure);

}  // namespace view
