// The module's information queries, by number or by name.
#pragma once

#include <string>

#include "session/session.h"

namespace tool {

// One query (QUERY empty: every query the module answers); kExitUsage for
// a name or number that is not a query, kExitFailed when the module fails
// or answers that it does not support it.
int runInfo(Session* session, const std::string& query, bool markdown);
// "2 general, 3 defaults, ..." for the help text.
std::string infoQueryNames();

}  // namespace tool
