// A camera's set-up kept in a file: settings do not last from one command
// to the next (each command opens and closes the device), so --settings
// saves the readable and writable parameters after a run and --load sets
// them again after an open. JSON in UTF-8, one object of name to value.
// Address latches and the value they select are no settings: they are
// never saved, and a file that holds them does not write the device.
#pragma once

#include <string>
#include <vector>

#include "outputs/output_file.h"
#include "session/session.h"

namespace tool {

// Whether --settings may write path, checked before a command does its
// work: the name is free, or holds a settings file (a JSON object of the
// module's parameter names, as this tool writes), or any regular file with
// --force. Loads the module to know its parameters. kNone; kTaken for a
// file that is not to be replaced; kOther otherwise (the reason in *error,
// empty when the loader already said it).
Blocked settingsTargetBlocked(Session* session, const std::string& path, bool force,
                              std::string* error);
// The same for a command about to start: kExitOk, or the reason printed
// and kExitUsage (an existing file not to be replaced) or kExitFailed.
int checkSettingsTarget(Session* session, const std::string& path, bool force);
// The settings files of a command that opens the camera.
struct SettingsFiles {
  std::string save;  // --settings: written after the run; empty: none
  std::string load;  // --load: applied before the command's own settings
  bool force = false;
};
// Checked before the open: the --settings target (as checkSettingsTarget),
// then the --load file, whose pairs go in front of *sets (kExitUsage when
// it cannot be loaded). kExitOk, or the exit status with the reason printed.
int settingsForOpen(Session* session, const SettingsFiles& files, std::vector<std::string>* sets);
// Writes the file whole, after the same check; false with the reason
// printed.
bool saveSettings(Session* session, const std::string& path, bool force);
// NAME=VALUE pairs from such a file, in its order, the address latches and
// their values left out (with a note); false with the reason printed: not
// a regular file, too large, not UTF-8 JSON, a key that is no name or is
// given twice, a value that is neither a number nor a text.
bool loadSettings(const std::string& path, std::vector<std::string>* pairs);

}  // namespace tool
