// The host result codes the module answers with, each with its name and a
// one-line meaning: one table, printed by every command on a failure and
// shared with the manual (`kyvant errors --markdown`).
#pragma once

#include <string>

#include "halcon_interface.h"

namespace tool {

struct ResultCode {
  Herror code;
  const char* name;
  const char* meaning;
  // Who decides that this code is given: the module itself, a device-library
  // status (by number) that the module translates, or the host.
  const char* source;
};

// Null for a code the table does not hold.
const ResultCode* findResultCode(Herror code);
// "5327 H_ERR_FG_FILE (a file the device library needed ...)"; a code not
// in the table is given as its number with "unknown result code".
std::string describeCode(Herror code);
std::string errorsMarkdown();
std::string errorsText();

// Exit statuses of every command.
// kExitConnectionLost: grab or record lost the connection to the camera and
// did not get it back (the frames before the loss are kept whole).
enum Exit : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitConnectionLost = 3 };

// The module's messages are collected by the host instead of echoed, so a
// failure shows them once, under the operation they belong to. clear drops
// what was said so far (and switches the echo off); moduleMessages takes
// what was said since, one per line.
void clearModuleMessages();
std::string moduleMessages();
// "kyvant: WHAT failed: 5327 H_ERR_FG_FILE (meaning)" and the module's
// messages since the last clear, on standard error; returns kExitFailed.
int reportFailure(const std::string& what, Herror code);

}  // namespace tool
