// kyvant: inspect, configure, grab from and record a camera through the
// module, as a host program would, from a shell. The command line: each
// command's options, and the exit statuses 0 (done), 1 (the module or the
// device refused, or a file could not be written) and 2 (a usage error).
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "build_version.h"
#include "commands/grab.h"
#include "commands/info.h"
#include "commands/record.h"
#include "kyvant_frame_modes.h"
#include "outputs/png_file.h"
#include "session/errors.h"
#include "session/generic.h"
#include "session/loaded_files.h"
#include "session/numbers.h"
#include "session/session.h"
#include "session/stop_signal.h"
#include "settings/params.h"
#include "settings/settings_file.h"
#include "stream/stream.h"
#include "view/view.h"
#include "wide_path.h"

namespace {

using tool::kExitFailed;
using tool::kExitOk;
using tool::kExitUsage;

// Loads the module without opening a camera, so it works with no device attached, and prints what
// the module's record holds. A missing operator other than open is listed but does not fail the
// command.
int runInit() {
  tool::Session session;
  if (tool::loadModule(&session) != kExitOk) return kExitFailed;
  const ClassRecord* r = session.module->record;
  std::printf("FGInit returned %d\n", session.module->initResult);
  std::printf("interface version   %d\n", r->interfaceVersion);
  std::printf("available           %d\n", r->available);
  std::printf("instances           %d of at most %d\n", r->numInstance, r->maxInstance);
  // slots and names are parallel arrays: entry i of one belongs to entry i of the other. An
  // operator added here needs its name at the same place, and the literal 11 in the loop and in
  // the total has to grow with them.
  const void* slots[] = {reinterpret_cast<const void*>(r->openRequest),
                         reinterpret_cast<const void*>(r->open),
                         reinterpret_cast<const void*>(r->close),
                         reinterpret_cast<const void*>(r->grab),
                         reinterpret_cast<const void*>(r->grabStartAsync),
                         reinterpret_cast<const void*>(r->grabAsync),
                         reinterpret_cast<const void*>(r->grabData),
                         reinterpret_cast<const void*>(r->grabDataAsync),
                         reinterpret_cast<const void*>(r->info),
                         reinterpret_cast<const void*>(r->setParam),
                         reinterpret_cast<const void*>(r->getParam)};
  const char* names[] = {"open request", "open",      "close",           "grab", "start async grab",
                         "async grab",   "grab data", "async grab data", "info", "set param",
                         "get param"};
  int registered = 0;
  for (size_t i = 0; i < 11; ++i) {
    // The comparison counts as 0 or 1, so registered ends as the number of non-null slots: with
    // two null pointers among the eleven, the total reads 9 of 11.
    registered += slots[i] != nullptr;
    std::printf("  %-17s %s\n", names[i], slots[i] != nullptr ? "registered" : "missing");
  }
  std::printf("operations          %d of 11 registered\n", registered);
  std::printf("defaults            %d, %d, \"%s\", %.1f, %s, \"%s\", \"%s\", 0x%016llX\n",
              r->defaultInt1, r->defaultInt2, r->defaultText1, static_cast<double>(r->defaultReal),
              r->defaultFlag != 0 ? "true" : "false", r->defaultText2, r->defaultText3,
              static_cast<unsigned long long>(r->defaultAllBits));
  // The files the system's loader took, which a search path may make other
  // ones than expected.
  const std::string moduleFile = tool::loadedFileOf(session.module->library);
  const std::string deviceFile = tool::deviceLibraryFile();
  std::printf("module file         %s\n", moduleFile.empty() ? "(not said)" : moduleFile.c_str());
  std::printf("device library      %s\n", !session.extras.found ? "not found"
                                          : session.extras.recordStream != nullptr
                                              ? "the stand-in (simulated cameras, stream files)"
                                              : "without the stand-in's extras (a real one)");
  if (session.extras.found) {
    std::printf("device library file %s\n", deviceFile.empty() ? "(not said)" : deviceFile.c_str());
  }
  // Exit status 0 needs both the open operator and an init result of H_MSG_OK. Either one missing
  // gives 1, after the whole listing has been printed for diagnosis.
  return r->open != nullptr && session.module->initResult == H_MSG_OK ? kExitOk : kExitFailed;
}

// Opens the camera with the given entries, because current values can be read from an open one
// alone. The text is built whole before it is printed, so a failure in describeParams leaves no
// half table on standard output.
int runParams(const std::vector<std::string>& generic, bool markdown) {
  tool::Session session;
  if (tool::openSession(&session, generic) != kExitOk) return kExitFailed;
  std::vector<tool::ParamInfo> params;
  if (!tool::describeParams(&session, &params)) return kExitFailed;
  const std::string text =
      markdown ? tool::paramsMarkdown(&session, params) : tool::paramsTable(params);
  std::fputs(text.c_str(), stdout);
  return kExitOk;
}

// Settings a command applies after its open: those of a --load file first,
// then its own --set pairs.
struct Setup {
  // NAME=VALUE pairs in the order given on the command line.
  std::vector<std::string> sets;
  // Paths of the settings files; an empty string means that the option was not given, and the step
  // is skipped.
  std::string load, save;
  bool force = false;  // --settings may replace any regular file
};

// Puts the file's pairs in front of those already in *pairs, so the command line has the last
// word: a file with frame_rate=15 and an option frame_rate=30 give frame_rate=15, frame_rate=30 in
// that order. If the file cannot be loaded, *pairs stays as it was and the result is a usage
// error.
int withLoaded(const Setup& setup, std::vector<std::string>* pairs) {
  std::vector<std::string> loaded;
  if (!setup.load.empty() && !tool::loadSettings(setup.load, &loaded)) return kExitUsage;
  pairs->insert(pairs->begin(), loaded.begin(), loaded.end());
  return kExitOk;
}

// Checks what can be checked without a camera first, the order of the words and the --load file,
// then opens, applies the settings and reads. All of it happens in one session, since a value set
// in an earlier command would be gone.
int runGet(const std::string& name, const std::vector<std::string>& generic, const Setup& setup) {
  // The name comes first; an entry there means the words were swapped.
  if (name.find('=') != std::string::npos) {
    // Looks for the word that was probably meant as the name, to show a corrected command. For
    // "get device_type=15 frame_rate" it finds frame_rate and suggests "kyvant get frame_rate
    // device_type=15 ..."; with no such word the message shows NAME.
    std::string named;
    for (const std::string& entry : generic) {
      if (entry.find('=') == std::string::npos) named = entry;
    }
    std::fprintf(stderr,
                 "kyvant: get takes the parameter's name first, then the Generic entries: "
                 "kyvant get %s %s ...; \"%s\" is a Generic entry, not a name\n",
                 named.empty() ? "NAME" : named.c_str(), name.c_str(), name.c_str());
    return kExitUsage;
  }
  // A copy, because setup is const and withLoaded inserts the file's pairs into the list it is
  // given.
  std::vector<std::string> sets = setup.sets;
  if (withLoaded(setup, &sets) != kExitOk) return kExitUsage;
  tool::Session session;
  if (tool::openSession(&session, generic) != kExitOk) return kExitFailed;
  // A register is read at the address set first (register_addr=...).
  const int applied = tool::applySettings(&session, sets, true);
  // The status of applySettings is passed on as it is, not turned into 1, so that the caller can
  // tell its kinds of failure apart.
  if (applied != kExitOk) return applied;
  return tool::readParam(&session, name);
}

// Takes pairs by value because it rewrites them: first for the older two-word form, then through
// settingsForOpen, which gets a pointer to them. The order is files, open, apply, save, and the
// first step that fails ends the command.
int runSet(std::vector<std::string> pairs, const std::vector<std::string>& generic,
           const Setup& setup) {
  // The older form NAME VALUE, two words.
  if (pairs.size() == 2 && pairs[0].find('=') == std::string::npos &&
      pairs[1].find('=') == std::string::npos) {
    // "set frame_rate 30" becomes the single pair frame_rate=30. Two words of which one holds an
    // equals sign are left alone, and so are one word or three.
    pairs = {pairs[0] + "=" + pairs[1]};
  }
  tool::Session session;
  // Runs before the open, so that a refused --load or --settings file ends the command before the
  // camera is touched.
  const int files = tool::settingsForOpen(&session, {setup.save, setup.load, setup.force}, &pairs);
  if (files != kExitOk) return files;
  if (tool::openSession(&session, generic) != kExitOk) return kExitFailed;
  const int applied = tool::applySettings(&session, pairs, false);
  if (applied != kExitOk) return applied;
  // Saving comes last so that the file is written after the pairs have been applied. If it fails
  // the exit status is 1, although the settings were already applied to the camera in this
  // session.
  if (!setup.save.empty() && !tool::saveSettings(&session, setup.save, setup.force)) {
    return kExitFailed;
  }
  return kExitOk;
}

// Needs the module but no camera, hence loadModule and not openSession. The Markdown form is
// produced from the module itself, the plain form from the help text of each key in the session;
// an empty key list counts as a failure in the plain form.
int runGeneric(bool markdown) {
  tool::Session session;
  if (tool::loadModule(&session) != kExitOk) return kExitFailed;
  if (markdown) {
    std::fputs(tool::genericMarkdown(session.module).c_str(), stdout);
    return kExitOk;
  }
  for (const tool::GenericKey& key : session.keys) std::printf("%s\n", key.help.c_str());
  return session.keys.empty() ? kExitFailed : kExitOk;
}

// Whatever a command printed must have reached its reader: a full disk or
// a closed pipe behind standard output is a failure with its reason.
int withStdoutChecked(int status) {
  // Cleared first, so that an errno left over from the command itself is not reported as the
  // reason for a failed write.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  // Both tests are needed: the flush covers what is still in the buffer, while ferror remembers an
  // earlier write that failed although the last flush went well.
  if (flushed && std::ferror(stdout) == 0) return status;
  // When the failure happened before errno was cleared, the flush may leave it at 0. EIO then
  // gives the message a reason instead of a text that reports success.
  const int reason = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "kyvant: cannot write standard output: %s\n", std::strerror(reason));
  // Turns a success into 1 but keeps a status that already tells of a failure: 0 becomes 1, 2
  // stays 2.
  return status == kExitOk ? kExitFailed : status;
}

// The frame mode --mode names, by number or by name in any case; -1 for
// none.
int modeNumber(const std::string& text) {
  // Used twice for record: by the validator of --mode, and again in dispatch to get the number.
  // Both therefore accept exactly the same texts.
  long long number = 0;
  // The limit follows the size of the name table. A number beyond it falls through to the name
  // comparison, matches nothing there and ends as -1.
  const long long last = static_cast<long long>(kKyvFrameModeNames.size()) - 1;
  if (tool::parseInteger(text, 0, last, &number)) return static_cast<int>(number);
  for (size_t mode = 0; mode < kKyvFrameModeNames.size(); ++mode) {
    if (tool::sameName(kKyvFrameModeNames[mode], text)) return static_cast<int>(mode);
  }
  return -1;
}

// Validators that refuse what the conversions after them would read
// otherwise: octal, hexadecimal, a number with text after it.
// Every whole number of the command line passes here, whatever option it
// is for: the one reader (tool::parseInteger) decides.
CLI::Validator decimalWhole(long long least, long long most) {
  // A CLI11 validator returns an empty string to accept and a message to refuse. The limits are
  // captured by value because the validator is called during the parse, long after this function
  // has returned. The parsed value is dropped here, as CLI11 does its own conversion afterwards.
  // With limits 0 and 65535, the text 70000 gives "must be a decimal number from 0 to 65535, not
  // 70000".
  return CLI::Validator(
      [least, most](std::string& text) {
        long long value = 0;
        return tool::parseInteger(text, least, most, &value)
                   ? std::string()
                   : "must be a decimal number from " + std::to_string(least) + " to " +
                         std::to_string(most) + ", not " + text;
      },
      "N", "decimal number");
}

// For counts, where 0 makes no sense: the lower limit is 1.
CLI::Validator decimalCount(long long most) {
  return decimalWhole(1, most);
}

// --reconnect and its bounds, the same for grab and record.
void addReconnectOptions(CLI::App* command, tool::ReconnectOptions& options) {
  // CLI11 keeps a reference to each variable bound here and writes to it during the parse, so
  // options has to outlive this call. Both callers pass a member of the CommandLine that lives in
  // main.
  CLI::Option* reconnect = command->add_flag(
      "--reconnect", options.enabled,
      "after a lost connection, close the camera, wait and open it again (the summary says "
      "each time); without it the run ends there, exit status 3");
  // needs() makes --reconnect-tries without --reconnect a usage error, instead of a number that is
  // accepted and then has no effect.
  command->add_option("--reconnect-tries", options.tries, "opens tried after each loss (10)")
      ->check(decimalCount(1000))
      ->needs(reconnect);
  command
      ->add_option("--reconnect-wait", options.waitSeconds,
                   "seconds to wait before each of them (1)")
      ->check(CLI::Validator(
          [](std::string& text) {
            // Text that is not a decimal number becomes -1, which lies below the range and so
            // takes the same refusal as a real number out of range.
            const double value =
                tool::decimalReal(text) ? std::strtod(text.c_str(), nullptr) : -1.0;
            // Both ends are included: 0 means trying again without a pause, and 3600 is the
            // longest wait; 3600.5 is refused.
            return value >= 0 && value <= 3600
                       ? std::string()
                       : "must be a decimal number of seconds from 0 to 3600, not " + text;
          },
          "SECONDS", "seconds"))
      ->needs(reconnect);
}

// Shown as the footer of the main help; main adds it once the sub-commands exist.
const char kSettingsHelp[] =
    "Settings do not last from one command to the next: each command opens the camera afresh "
    "with its defaults. --settings FILE saves the readable settings after a run (JSON, name "
    "to value), --load FILE sets them again after the open.";

// Shared by every command that opens a camera from the command line, so that the wording is the
// same in each help text.
const char kGenericHelp[] =
    "Generic entries as a host program gives them (device_type=15 "
    "velstream_filename=FILE); without device_type the tool adds device_type=1";

// What the command line sets: every sub-command's options, and the
// sub-commands themselves, to tell which one was given.
struct CommandLine {
  // Optional; it stays empty when info is given without a query, and runInfo receives it that way.
  std::string query;
  bool infoMarkdown = false;
  // Shared by params, get and set, which is possible because one run has one sub-command. The
  // grab, record and view options carry entry lists of their own.
  std::vector<std::string> generic;
  bool paramsMarkdown = false;
  std::string name;
  // get fills in sets and load; it offers no --settings or --force, so save stays empty and force
  // stays false.
  Setup getSetup;
  std::vector<std::string> pairs;
  // set fills in load, save and force. Its pairs arrive in the separate pairs list above, not in
  // the sets member.
  Setup setSetup;
  tool::GrabOptions grab;
  tool::RecordOptions record;
  // The text as typed; dispatch turns it into a number. Empty means that --mode was not given.
  std::string mode;
  // streamFile serves all three stream commands, streamOut both repair and cut.
  std::string streamFile, streamOut;
  long long cutFrom = 0, cutTo = 0;
  view::ViewOptions viewOptions;
  bool genericMarkdown = false;
  bool errorsMarkdown = false;
  // These pointers are owned by the CLI::App. They are null until the add functions have run, and
  // dispatch dereferences them without a test, so every add function has to be called before it.
  CLI::App* info = nullptr;
  CLI::App* params = nullptr;
  CLI::App* get = nullptr;
  CLI::App* set = nullptr;
  CLI::App* grabCommand = nullptr;
  CLI::App* recordCommand = nullptr;
  CLI::App* stream = nullptr;
  CLI::App* streamInfo = nullptr;
  CLI::App* streamRepair = nullptr;
  CLI::App* streamCut = nullptr;
  CLI::App* viewCommand = nullptr;
  CLI::App* genericCommand = nullptr;
  CLI::App* errors = nullptr;
};

// init, info, params, get and set: the module and its parameters.
void addInspectCommands(CLI::App& app, CommandLine& c) {
  // No pointer is kept for init, since it has no options; dispatch asks for it by name.
  app.add_subcommand("init", "load the module and show what FGInit registered");

  c.info = app.add_subcommand("info", "the module's information queries");
  c.info->add_option("QUERY", c.query, "number or name: " + tool::infoQueryNames());
  c.info->add_flag("--markdown", c.infoMarkdown, "every query as Markdown, for the manual");

  c.params = app.add_subcommand("params",
                                "every parameter with its type, access, "
                                "range or values, default and current value");
  c.params->add_option("GENERIC", c.generic, kGenericHelp);
  c.params->add_flag("--markdown", c.paramsMarkdown, "the reference table, for the manual");

  c.get = app.add_subcommand("get", "read a parameter");
  // Declared before GENERIC because CLI11 fills positionals in the order they were added: the
  // first free word becomes the name and the rest become entries.
  c.get->add_option("NAME", c.name, "parameter name, or NAME_range, NAME_values ...")->required();
  c.get->add_option("GENERIC", c.generic, kGenericHelp);
  // An option bound to a vector would otherwise go on taking the words that follow it. These three
  // settings limit each -s to one value and collect the repeats, so in "get -s register_addr=16
  // register_value" the last word is still free to be NAME. The other -s and -g options use the
  // same pattern for the same reason.
  c.get
      ->add_option("-s,--set", c.getSetup.sets,
                   "NAME=VALUE set before the read, e.g. register_addr=16 for register_value; "
                   "one a time, repeat the option")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  c.get->add_option("--load", c.getSetup.load, "settings file to apply after the open");

  c.set = app.add_subcommand("set",
                             "set parameters, each converted to its type and "
                             "read back");
  // The pairs take all the free words of this command, which is why the Generic entries need the
  // option -g here while the other commands take them as words.
  c.set->add_option("NAME=VALUE", c.pairs, "settings, e.g. frame_rate=30 integration_time=1000")
      ->required();
  c.set
      ->add_option("-g,--generic", c.generic,
                   std::string(kGenericHelp) + "; one a time, repeat the option")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  c.set->add_option("--load", c.setSetup.load, "settings file to apply before these");
  c.set->add_option("--settings", c.setSetup.save,
                    "save the readable settings afterwards (JSON); an existing file only if it "
                    "is a settings file");
  c.set->add_flag("--force", c.setSetup.force, "let --settings replace any regular file");
}

// grab: frames into files.
void addGrabCommand(CLI::App& app, CommandLine& c) {
  c.grabCommand = app.add_subcommand("grab", "grab frames and write every channel");
  c.grabCommand->add_option("GENERIC", c.grab.generic, kGenericHelp);
  // From 1 to 1000000 frames; 0 is refused as a usage error before any camera is opened.
  c.grabCommand->add_option("-n,--frames", c.grab.frames, "frames to grab")
      ->check(decimalCount(1000000));
  c.grabCommand->add_option("-o,--out", c.grab.out,
                            "folder for the files (default kyvant-DATE-TIME-N); must not exist, "
                            "its parent must");
  c.grabCommand->add_flag("--force", c.grab.force,
                          "write into an existing folder, replacing only files this tool wrote "
                          "there (its list .kyvant-files), and let --settings replace any file");
  c.grabCommand
      ->add_option("-s,--set", c.grab.sets,
                   "NAME=VALUE, set after open; one a time, repeat the option")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  c.grabCommand->add_option("--load", c.grab.load, "settings file to apply after the open");
  c.grabCommand->add_option("--settings", c.grab.save,
                            "save the readable settings after the run (JSON)");
  c.grabCommand->add_flag("--async", c.grab.async, "the asynchronous grab operators");
  c.grabCommand->add_flag("--no-counts", c.grab.noCounts,
                          "grab images without the per-channel counts (FGGrab)");
  c.grabCommand->add_flag("--ascii", c.grab.ascii, "PLY point clouds as text");
  // 0 is refused, so the default number of threads is had by leaving the option out.
  c.grabCommand
      ->add_option("-j,--jobs", c.grab.jobs, "threads writing the files (default one per core)")
      ->check(decimalCount(1024));
  c.grabCommand->add_flag("--no-files", c.grab.noFiles,
                          "write nothing: grabs per second, drops and the time of each grab");
  c.grabCommand->add_flag("-q,--quiet", c.grab.quiet, "no progress line, no summary");
  // Adds the same three options as for record, bound to grab's own copy of the settings.
  addReconnectOptions(c.grabCommand, c.grab.reconnect);
}

// record: a stream file through the module, or from the simulated camera.
void addRecordCommand(CLI::App& app, CommandLine& c) {
  c.recordCommand = app.add_subcommand(
      "record", "record a stream file through the module, for device_type=15 to play back");
  c.recordCommand->add_option("GENERIC", c.record.generic, kGenericHelp);
  // Required here, unlike the folder of grab, for which a default name exists.
  c.recordCommand->add_option("-o,--out", c.record.out, "the stream file to write; must not exist")
      ->required();
  c.recordCommand->add_flag("--force", c.record.force,
                            "replace an existing file, once the new recording is whole (and let "
                            "--settings replace any file)");
  c.recordCommand->add_option("-n,--frames", c.record.frames, "frames to record")
      ->check(decimalCount(1000000));
  // The check validates and leaves the text in c.mode unchanged. The 0-11 in the help and in the
  // message is written out, whereas modeNumber takes its limit from the name table, so a new mode
  // means changing these texts too.
  c.recordCommand->add_option("--mode", c.mode, "frame mode, number 0-11 or name (any case)")
      ->check(CLI::Validator(
          [](std::string& text) {
            return modeNumber(text) >= 0 ? std::string()
                                         : "must be a decimal number 0-11 or a frame mode's "
                                           "name, not " +
                                               text;
          },
          "MODE", "frame mode"));
  c.recordCommand->add_option("--rate", c.record.rate, "frame rate, frames per second")
      ->check(CLI::Validator(
          [](std::string& text) {
            // Above 0, and a single-precision value as the camera keeps it.
            const double value =
                tool::decimalReal(text) ? std::strtod(text.c_str(), nullptr) : -1.0;
            // The limits are the smallest normal and the largest finite single-precision value.
            // 1e-40 is above 0 yet refused, because a float could hold it with reduced precision
            // at best; 1e39 is refused because it would overflow to infinity.
            return value >= 1.17549435e-38 && value <= 3.40282347e+38
                       ? std::string()
                       : "must be a decimal number above 0 that single precision holds "
                         "(1.17549435e-38 .. 3.40282347e+38), not " +
                             text;
          },
          "FPS", "positive"));
  c.recordCommand
      ->add_option("-s,--set", c.record.sets,
                   "NAME=VALUE, set after open; one a time, repeat the option")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  c.recordCommand->add_option("--load", c.record.load, "settings file to apply after the open");
  c.recordCommand->add_option("--settings", c.record.save,
                              "save the readable settings after the run (JSON)");
  c.recordCommand->add_flag("--simulated", c.record.simulated,
                            "rendered by the simulated camera itself (device library stand-in)");
  c.recordCommand->add_flag("-q,--quiet", c.record.quiet, "no summary");
  addReconnectOptions(c.recordCommand, c.record.reconnect);
}

// stream info, repair and cut: stream files without a camera.
void addStreamCommands(CLI::App& app, CommandLine& c) {
  c.stream = app.add_subcommand(
      "stream", "look into a stream file, rescue its whole frames, or cut out a part");
  // Makes "stream" alone a usage error. namesACommand also reads this setting to learn that the
  // second word must be a command, so removing it would switch off that message as well.
  c.stream->require_subcommand(1);
  // A file name is a file name, also on Windows where it may start with a
  // slash ("/data/room.vstr") that would otherwise read as an option.
  c.stream->allow_windows_style_options(false);
  // Added after the Windows-style setting above, because a CLI11 sub-command copies that setting
  // from its parent when it is created. Moved before it, info would still take a leading slash for
  // an option on Windows.
  c.streamInfo = c.stream->add_subcommand(
      "info", "version, frame mode, rate, frames, channels, duration and whether it is whole");
  c.streamInfo->add_option("FILE", c.streamFile, "the stream file")->required();
  c.streamRepair = c.stream->add_subcommand(
      "repair", "copy the whole frames of a cut or damaged file, with a header that says so");
  c.streamRepair->add_option("FILE", c.streamFile, "the stream file")->required();
  c.streamRepair->add_option("-o,--out", c.streamOut, "the new stream file (must not exist)")
      ->required();
  c.streamCut = c.stream->add_subcommand("cut", "copy frames FROM to TO into a new file");
  c.streamCut->add_option("FILE", c.streamFile, "the stream file")->required();
  // 999999 is the index of the last frame in a file of 1000000, the most that record accepts.
  c.streamCut->add_option("--from", c.cutFrom, "first frame, counted from 0")
      ->required()
      ->check(decimalWhole(0, 999999));
  // The last frame belongs to the cut, so --from 10 --to 19 names ten frames. Each bound is
  // checked on its own here and the pair goes to runStreamCut as given.
  c.streamCut->add_option("--to", c.cutTo, "last frame, included")
      ->required()
      ->check(decimalWhole(0, 999999));
  c.streamCut->add_option("-o,--out", c.streamOut, "the new stream file (must not exist)")
      ->required();
}

// view: the live viewer.
void addViewCommand(CLI::App& app, CommandLine& c) {
  c.viewCommand = app.add_subcommand(
      "view", "a live viewer in the browser: every channel, the point cloud, the settings");
  c.viewCommand->add_option("GENERIC", c.viewOptions.generic, kGenericHelp);
  c.viewCommand
      ->add_option("-s,--set", c.viewOptions.sets,
                   "NAME=VALUE, set after open; one a time, repeat the option")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // decimalWhole and not decimalCount, because 0 is accepted as a port here.
  c.viewCommand->add_option("--port", c.viewOptions.port, "port to serve on (default: a free one)")
      ->check(decimalWhole(0, 65535));
  c.viewCommand->add_option("--listen", c.viewOptions.listen,
                            "address to serve on (default 127.0.0.1: this machine only)");
  c.viewCommand->add_flag("--open", c.viewOptions.open, "open the page in the desktop's browser");
  c.viewCommand->add_option("-o,--out", c.viewOptions.out,
                            "folder for snapshots and recordings (default: the current one)");
}

// generic and errors: the references of the manual.
void addReferenceCommands(CLI::App& app, CommandLine& c) {
  // Both commands work without a camera: generic loads the module, and errors prints a text
  // without using a session at all.
  c.genericCommand =
      app.add_subcommand("generic", "the module's Generic keys and what it does with each");
  c.genericCommand->add_flag("--markdown", c.genericMarkdown,
                             "the reference, from the module's answers to probe entries");

  c.errors = app.add_subcommand("errors", "the host result codes and what they mean");
  c.errors->add_flag("--markdown", c.errorsMarkdown, "as a Markdown table, for the manual");
}

// A first word that names no command is named back, with the commands.
bool namesACommand(CLI::App& app, int argc, char** argv) {
  // Runs before the CLI11 parse, to give a message that lists the commands. A first word starting
  // with a dash, such as --help, is left to the parser.
  if (argc > 1 && argv[1][0] != '-') {
    bool known = false;
    std::string commands;
    // The empty filter selects all sub-commands. Without an argument the call would return just
    // those already parsed, which is none at this point.
    for (const CLI::App* sub : app.get_subcommands({})) {
      known = known || sub->get_name() == argv[1];
      commands += (commands.empty() ? "" : ", ") + sub->get_name();
    }
    if (!known) {
      std::fprintf(stderr, "kyvant: \"%s\" is no command; the commands are %s (see --help)\n",
                   argv[1], commands.c_str());
      return false;
    }
    // The same one level down (stream info|repair|cut).
    const CLI::App* sub = app.get_subcommand(argv[1]);
    // Applies where a second command is compulsory, which is the case for stream. For the others
    // the second word is an ordinary argument: in "get frame_rate" it must not be looked up as a
    // command. The lookup above throws for an unknown name, so it has to stay behind the test of
    // known.
    if (argc > 2 && argv[2][0] != '-' && sub->get_require_subcommand_min() > 0) {
      std::string names;
      bool named = false;
      for (const CLI::App* inner : sub->get_subcommands({})) {
        named = named || inner->get_name() == argv[2];
        names += (names.empty() ? "" : ", ") + inner->get_name();
      }
      if (!named) {
        std::fprintf(stderr,
                     "kyvant: \"%s\" is no %s command; they are %s (see kyvant %s --help)\n",
                     argv[2], argv[1], names.c_str(), argv[1]);
        return false;
      }
    }
  }
  return true;
}

// The sub-command given, run.
int dispatch(CLI::App& app, CommandLine& c) {
  // Expects a completed parse, which leaves exactly one top-level sub-command marked as parsed;
  // the order of the tests therefore does not matter.
  if (app.got_subcommand("init")) return runInit();
  if (c.info->parsed()) {
    // The session lives in this block, so it is destroyed before dispatch returns; the grab,
    // record and view branches do the same.
    tool::Session session;
    return tool::runInfo(&session, c.query, c.infoMarkdown);
  }
  if (c.params->parsed()) return runParams(c.generic, c.paramsMarkdown);
  if (c.get->parsed()) return runGet(c.name, c.generic, c.getSetup);
  if (c.set->parsed()) return runSet(c.pairs, c.generic, c.setSetup);
  if (c.grabCommand->parsed()) {
    tool::Session session;
    return tool::runGrab(&session, c.grab);
  }
  if (c.recordCommand->parsed()) {
    // The validator has already refused texts that give -1, so the number is valid here. Without
    // --mode the default in the record options stands.
    if (!c.mode.empty()) c.record.mode = modeNumber(c.mode);
    tool::Session session;
    return tool::runRecord(&session, c.record);
  }
  // The stream commands work on files alone and get no session.
  if (c.streamInfo->parsed()) return tool::runStreamInfo(c.streamFile);
  if (c.streamRepair->parsed()) return tool::runStreamRepair(c.streamFile, c.streamOut);
  if (c.streamCut->parsed())
    return tool::runStreamCut(c.streamFile, c.cutFrom, c.cutTo, c.streamOut);
  if (c.viewCommand->parsed()) {
    tool::Session session;
    return view::runView(&session, c.viewOptions);
  }
  if (c.genericCommand->parsed()) return runGeneric(c.genericMarkdown);
  if (c.errors->parsed()) {
    // The temporary strings live until the end of the whole statement, so the pointers from
    // c_str() remain valid while fputs reads them.
    std::fputs(c.errorsMarkdown ? tool::errorsMarkdown().c_str() : tool::errorsText().c_str(),
               stdout);
    return kExitOk;
  }
  // A fallback: require_subcommand in main and in the stream command make the parse fail before a
  // run without a command gets here.
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  tool::failWritesPastSizeLimit();
#if defined(_WIN32)
  // The same bytes on every platform: the reference tables are compared
  // with checked-in files, and lines end in a newline alone.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The arguments as typed, in UTF-8 like every path inside the tool: the
  // ANSI arguments would have lost every character outside the code page.
  widepath::consoleInUtf8();
  // Owns the characters that argv points to below, so it is declared at function level and must
  // not change or go away before the parse is done.
  std::vector<std::string> arguments = widepath::commandLine();
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  // C and C++ promise that argv[argc] is null, and the rebuilt array keeps that promise. The extra
  // entry is not counted in argc.
  pointers.push_back(nullptr);
  // With an empty list, the argc and argv that main received stay in use.
  if (!arguments.empty()) {
    argc = static_cast<int>(arguments.size());
    argv = pointers.data();
  }
#endif
  CLI::App app{
      "kyvant: the camera module from a shell, through the host's acquisition operators.\n"
      "Exit status: 0 done, 1 the module or the device refused (its result code and message "
      "are printed) or a file could not be written, 2 a usage error."};
  app.set_version_flag("--version", std::string("kyvant ") + HACQ_BUILD_VERSION);
  // Exactly one command per run; none, or a second one, is a usage error.
  app.require_subcommand(1);

  // The options added below hold references to the members of c. It must stay in place, neither
  // moved nor gone out of scope, until the parse and dispatch are over.
  CommandLine c;
  addInspectCommands(app, c);
  addGrabCommand(app, c);
  addRecordCommand(app, c);
  addStreamCommands(app, c);
  addViewCommand(app, c);
  addReferenceCommands(app, c);
  // After the sub-commands, which would each take a copy: the paragraph
  // belongs to the main help once.
  app.footer(std::string(kSettingsHelp) +
             (tool::pngAvailable()
                  ? ""
                  : "\nThis build writes no PNG files: grabs give raw NumPy files and PLY "
                    "point clouds."));
  // Has to follow the add functions, because it compares the words with the commands registered in
  // app.
  if (!namesACommand(app, argc, argv)) return kExitUsage;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also reports --help and --version by throwing. app.exit prints the matching text and
    // returns 0 for those two and its own nonzero code for a real error, which becomes the
    // documented status 2.
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }

  // The check comes after dispatch has returned, when the command's session is already closed, so
  // everything printed until then is covered.
  return withStdoutChecked(dispatch(app, c));
}
