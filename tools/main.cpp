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

int runInit() {
  tool::Session session;
  if (tool::loadModule(&session) != kExitOk) return kExitFailed;
  const ClassRecord* r = session.module->record;
  std::printf("FGInit returned %d\n", session.module->initResult);
  std::printf("interface version   %d\n", r->interfaceVersion);
  std::printf("available           %d\n", r->available);
  std::printf("instances           %d of at most %d\n", r->numInstance, r->maxInstance);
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
    registered += slots[i] != nullptr;
    std::printf("  %-17s %s\n", names[i], slots[i] != nullptr ? "registered" : "missing");
  }
  std::printf("operations          %d of 11 registered\n", registered);
  std::printf("defaults            %d, %d, \"%s\", %.1f, %s, \"%s\", \"%s\", 0x%016llX\n",
              r->defaultInt1, r->defaultInt2, r->defaultText1, static_cast<double>(r->defaultReal),
              r->defaultFlag != 0 ? "true" : "false", r->defaultText2, r->defaultText3,
              static_cast<unsigned long long>(r->defaultAllBits));
  std::printf("device library      %s\n", !session.extras.found ? "not found"
                                          : session.extras.recordStream != nullptr
                                              ? "the stand-in (simulated cameras, stream files)"
                                              : "without the stand-in's extras (a real one)");
  return r->open != nullptr && session.module->initResult == H_MSG_OK ? kExitOk : kExitFailed;
}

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
  std::vector<std::string> sets;
  std::string load, save;
};

int withLoaded(const Setup& setup, std::vector<std::string>* pairs) {
  std::vector<std::string> loaded;
  if (!setup.load.empty() && !tool::loadSettings(setup.load, &loaded)) return kExitUsage;
  pairs->insert(pairs->begin(), loaded.begin(), loaded.end());
  return kExitOk;
}

int runGet(const std::string& name, const std::vector<std::string>& generic, const Setup& setup) {
  std::vector<std::string> sets = setup.sets;
  if (withLoaded(setup, &sets) != kExitOk) return kExitUsage;
  tool::Session session;
  if (tool::openSession(&session, generic) != kExitOk) return kExitFailed;
  // A register is read at the address set first (register_addr=...).
  const int applied = tool::applySettings(&session, sets, true);
  if (applied != kExitOk) return applied;
  return tool::readParam(&session, name);
}

int runSet(std::vector<std::string> pairs, const std::vector<std::string>& generic,
           const Setup& setup) {
  // The older form NAME VALUE, two words.
  if (pairs.size() == 2 && pairs[0].find('=') == std::string::npos &&
      pairs[1].find('=') == std::string::npos) {
    pairs = {pairs[0] + "=" + pairs[1]};
  }
  if (withLoaded(setup, &pairs) != kExitOk) return kExitUsage;
  tool::Session session;
  if (tool::openSession(&session, generic) != kExitOk) return kExitFailed;
  const int applied = tool::applySettings(&session, pairs, false);
  if (applied != kExitOk) return applied;
  if (!setup.save.empty() && !tool::saveSettings(&session, setup.save)) return kExitFailed;
  return kExitOk;
}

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
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && std::ferror(stdout) == 0) return status;
  const int reason = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "kyvant: cannot write standard output: %s\n", std::strerror(reason));
  return status == kExitOk ? kExitFailed : status;
}

// The frame mode --mode names, by number or by name in any case; -1 for
// none.
int modeNumber(const std::string& text) {
  long long number = 0;
  const long long last = static_cast<long long>(kKyvFrameModeNames.size()) - 1;
  if (tool::parseInteger(text, 0, last, &number)) return static_cast<int>(number);
  for (size_t mode = 0; mode < kKyvFrameModeNames.size(); ++mode) {
    if (tool::sameName(kKyvFrameModeNames[mode], text)) return static_cast<int>(mode);
  }
  return -1;
}

// Validators that refuse what the conversions after them would read
// otherwise: octal, hexadecimal, a number with text after it.
CLI::Validator decimalCount(long long most) {
  return CLI::Validator(
      [most](std::string& text) {
        long long value = 0;
        return tool::parseInteger(text, 1, most, &value)
                   ? std::string()
                   : "must be a decimal number from 1 to " + std::to_string(most) + ", not " + text;
      },
      "N", "decimal count");
}

const char kSettingsHelp[] =
    "Settings do not last from one command to the next: each command opens the camera afresh "
    "with its defaults. --settings FILE saves the readable settings after a run (JSON, name "
    "to value), --load FILE sets them again after the open.";

const char kGenericHelp[] =
    "Generic entries as a host program gives them (device_type=15 "
    "velstream_filename=FILE); without device_type the tool adds device_type=1";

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
  std::vector<std::string> arguments = widepath::commandLine();
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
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
  app.require_subcommand(1);
  app.footer(std::string(kSettingsHelp) +
             (tool::pngAvailable()
                  ? ""
                  : "\nThis build writes no PNG files: grabs give raw NumPy files and PLY "
                    "point clouds."));

  app.add_subcommand("init", "load the module and show what FGInit registered");

  std::string query;
  bool infoMarkdown = false;
  CLI::App* info = app.add_subcommand("info", "the module's information queries");
  info->add_option("QUERY", query, "number or name: " + tool::infoQueryNames());
  info->add_flag("--markdown", infoMarkdown, "every query as Markdown, for the manual");

  std::vector<std::string> generic;
  bool paramsMarkdown = false;
  CLI::App* params = app.add_subcommand("params",
                                        "every parameter with its type, access, "
                                        "range or values, default and current value");
  params->add_option("GENERIC", generic, kGenericHelp);
  params->add_flag("--markdown", paramsMarkdown, "the reference table, for the manual");

  std::string name;
  CLI::App* get = app.add_subcommand("get", "read a parameter");
  get->add_option("NAME", name, "parameter name, or NAME_range, NAME_values ...")->required();
  get->add_option("GENERIC", generic, kGenericHelp);
  Setup getSetup;
  get->add_option("-s,--set", getSetup.sets,
                  "NAME=VALUE set before the read, e.g. register_addr=16 for register_value; "
                  "one a time, repeat the option")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  get->add_option("--load", getSetup.load, "settings file to apply after the open");

  std::vector<std::string> pairs;
  CLI::App* set = app.add_subcommand("set",
                                     "set parameters, each converted to its type and "
                                     "read back");
  set->add_option("NAME=VALUE", pairs, "settings, e.g. frame_rate=30 integration_time=1000")
      ->required();
  set->add_option("-g,--generic", generic,
                  std::string(kGenericHelp) + "; one a time, repeat the option")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  Setup setSetup;
  set->add_option("--load", setSetup.load, "settings file to apply before these");
  set->add_option("--settings", setSetup.save, "save the readable settings afterwards (JSON)");

  tool::GrabOptions grab;
  CLI::App* grabCommand = app.add_subcommand("grab", "grab frames and write every channel");
  grabCommand->add_option("GENERIC", grab.generic, kGenericHelp);
  grabCommand->add_option("-n,--frames", grab.frames, "frames to grab")
      ->check(decimalCount(1000000));
  grabCommand->add_option("-o,--out", grab.out,
                          "folder for the files (default kyvant-DATE-TIME-N); must not exist, "
                          "its parent must");
  grabCommand->add_flag("--force", grab.force, "write into an existing folder");
  grabCommand
      ->add_option("-s,--set", grab.sets,
                   "NAME=VALUE, set after open; one a time, repeat the option")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  grabCommand->add_option("--load", grab.load, "settings file to apply after the open");
  grabCommand->add_option("--settings", grab.save,
                          "save the readable settings after the run (JSON)");
  grabCommand->add_flag("--async", grab.async, "the asynchronous grab operators");
  grabCommand->add_flag("--no-counts", grab.noCounts,
                        "grab images without the per-channel counts (FGGrab)");
  grabCommand->add_flag("--ascii", grab.ascii, "PLY point clouds as text");
  grabCommand
      ->add_option("-j,--jobs", grab.jobs, "threads writing the files (default one per core)")
      ->check(decimalCount(1024));
  grabCommand->add_flag("--no-files", grab.noFiles,
                        "write nothing: grabs per second, drops and the time of each grab");
  grabCommand->add_flag("-q,--quiet", grab.quiet, "no progress line, no summary");

  tool::RecordOptions record;
  std::string mode;
  CLI::App* recordCommand = app.add_subcommand(
      "record", "record a stream file through the module, for device_type=15 to play back");
  recordCommand->add_option("GENERIC", record.generic, kGenericHelp);
  recordCommand->add_option("-o,--out", record.out, "the stream file to write; must not exist")
      ->required();
  recordCommand->add_flag("--force", record.force,
                          "replace an existing file, once the new recording is whole");
  recordCommand->add_option("-n,--frames", record.frames, "frames to record")
      ->check(decimalCount(1000000));
  recordCommand->add_option("--mode", mode, "frame mode, number 0-11 or name (any case)")
      ->check(CLI::Validator(
          [](std::string& text) {
            return modeNumber(text) >= 0 ? std::string()
                                         : "must be a decimal number 0-11 or a frame mode's "
                                           "name, not " +
                                               text;
          },
          "MODE", "frame mode"));
  recordCommand->add_option("--rate", record.rate, "frame rate, frames per second")
      ->check(CLI::Validator(
          [](std::string& text) {
            // Above 0, and a single-precision value as the camera keeps it.
            const double value =
                tool::decimalReal(text) ? std::strtod(text.c_str(), nullptr) : -1.0;
            return value >= 1.17549435e-38 && value <= 3.40282347e+38
                       ? std::string()
                       : "must be a decimal number above 0 that single precision holds "
                         "(1.17549435e-38 .. 3.40282347e+38), not " +
                             text;
          },
          "FPS", "positive"));
  recordCommand
      ->add_option("-s,--set", record.sets,
                   "NAME=VALUE, set after open; one a time, repeat the option")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  recordCommand->add_option("--load", record.load, "settings file to apply after the open");
  recordCommand->add_option("--settings", record.save,
                            "save the readable settings after the run (JSON)");
  recordCommand->add_flag("--simulated", record.simulated,
                          "rendered by the simulated camera itself (device library stand-in)");
  recordCommand->add_flag("-q,--quiet", record.quiet, "no summary");

  std::string streamFile, streamOut;
  long long cutFrom = 0, cutTo = 0;
  CLI::App* stream = app.add_subcommand(
      "stream", "look into a stream file, rescue its whole frames, or cut out a part");
  stream->require_subcommand(1);
  // A file name is a file name, also on Windows where it may start with a
  // slash ("/data/room.vstr") that would otherwise read as an option.
  stream->allow_windows_style_options(false);
  CLI::App* streamInfo = stream->add_subcommand(
      "info", "version, frame mode, rate, frames, channels, duration and whether it is whole");
  streamInfo->add_option("FILE", streamFile, "the stream file")->required();
  CLI::App* streamRepair = stream->add_subcommand(
      "repair", "copy the whole frames of a cut or damaged file, with a header that says so");
  streamRepair->add_option("FILE", streamFile, "the stream file")->required();
  streamRepair->add_option("-o,--out", streamOut, "the new stream file (must not exist)")
      ->required();
  CLI::App* streamCut = stream->add_subcommand("cut", "copy frames FROM to TO into a new file");
  streamCut->add_option("FILE", streamFile, "the stream file")->required();
  streamCut->add_option("--from", cutFrom, "first frame, counted from 0")->required();
  streamCut->add_option("--to", cutTo, "last frame, included")->required();
  streamCut->add_option("-o,--out", streamOut, "the new stream file (must not exist)")->required();

  view::ViewOptions viewOptions;
  CLI::App* viewCommand = app.add_subcommand(
      "view", "a live viewer in the browser: every channel, the point cloud, the settings");
  viewCommand->add_option("GENERIC", viewOptions.generic, kGenericHelp);
  viewCommand
      ->add_option("-s,--set", viewOptions.sets,
                   "NAME=VALUE, set after open; one a time, repeat the option")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  viewCommand->add_option("--port", viewOptions.port, "port to serve on (default: a free one)")
      ->check(CLI::Range(0, 65535));
  viewCommand->add_option("--listen", viewOptions.listen,
                          "address to serve on (default 127.0.0.1: this machine only)");
  viewCommand->add_flag("--open", viewOptions.open, "open the page in the desktop's browser");
  viewCommand->add_option("-o,--out", viewOptions.out,
                          "folder for snapshots and recordings (default: the current one)");

  bool genericMarkdown = false;
  CLI::App* genericCommand =
      app.add_subcommand("generic", "the module's Generic keys and what it does with each");
  genericCommand->add_flag("--markdown", genericMarkdown,
                           "the reference, from the module's answers to probe entries");

  bool errorsMarkdown = false;
  CLI::App* errors = app.add_subcommand("errors", "the host result codes and what they mean");
  errors->add_flag("--markdown", errorsMarkdown, "as a Markdown table, for the manual");

  // A first word that names no command is named back, with the commands.
  if (argc > 1 && argv[1][0] != '-') {
    bool known = false;
    std::string commands;
    for (const CLI::App* sub : app.get_subcommands({})) {
      known = known || sub->get_name() == argv[1];
      commands += (commands.empty() ? "" : ", ") + sub->get_name();
    }
    if (!known) {
      std::fprintf(stderr, "kyvant: \"%s\" is no command; the commands are %s (see --help)\n",
                   argv[1], commands.c_str());
      return kExitUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }

  const auto dispatch = [&]() -> int {
    if (app.got_subcommand("init")) return runInit();
    if (info->parsed()) {
      tool::Session session;
      return tool::runInfo(&session, query, infoMarkdown);
    }
    if (params->parsed()) return runParams(generic, paramsMarkdown);
    if (get->parsed()) return runGet(name, generic, getSetup);
    if (set->parsed()) return runSet(pairs, generic, setSetup);
    if (grabCommand->parsed()) {
      tool::Session session;
      return tool::runGrab(&session, grab);
    }
    if (recordCommand->parsed()) {
      if (!mode.empty()) record.mode = modeNumber(mode);
      tool::Session session;
      return tool::runRecord(&session, record);
    }
    if (streamInfo->parsed()) return tool::runStreamInfo(streamFile);
    if (streamRepair->parsed()) return tool::runStreamRepair(streamFile, streamOut);
    if (streamCut->parsed()) return tool::runStreamCut(streamFile, cutFrom, cutTo, streamOut);
    if (viewCommand->parsed()) {
      tool::Session session;
      return view::runView(&session, viewOptions);
    }
    if (genericCommand->parsed()) return runGeneric(genericMarkdown);
    if (errors->parsed()) {
      std::fputs(errorsMarkdown ? tool::errorsMarkdown().c_str() : tool::errorsText().c_str(),
                 stdout);
      return kExitOk;
    }
    return kExitUsage;
  };
  return withStdoutChecked(dispatch());
}
