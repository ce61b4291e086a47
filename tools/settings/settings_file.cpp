#include "settings_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <unordered_set>

#if defined(_WIN32)
#include <cstdlib>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "outputs/output_file.h"
#include "params.h"
#include "session/errors.h"
#include "session/numbers.h"
#include "wide_path.h"

namespace tool {

namespace {

// A settings file the tool writes is a few hundred bytes; this leaves room
// for any hand-written one and keeps a wrong file from filling the memory.
constexpr long long kMaxSettingsBytes = 16LL * 1024 * 1024;

// Parameters that name a place (an address latch) and the value at that
// place: together they write a register or a library parameter, so a file
// that held them would write the device on every load instead of
// restoring a setting.
constexpr const char* kPlaceParameters[] = {"register_addr", "register_value", "lib_param_addr",
                                            "lib_param_value"};

bool namesAPlace(const std::string& name) {
  for (const char* place : kPlaceParameters) {
    if (sameName(place, name)) return true;
  }
  return false;
}

// Readable and writable, not a command and not a place: setting it again
// restores something rather than doing something.
bool kept(const ParamInfo& p) {
  return p.access.find('r') != std::string::npos && p.access.find('w') != std::string::npos &&
         p.name.rfind("do_", 0) != 0 && !namesAPlace(p.name);
}

// Letters, digits and underscores, as every parameter name is.
bool nameLike(const std::string& key) {
  if (key.empty()) return false;
  for (const char c : key) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

// A key as JSON writes it, so a NUL or a control character shows.
std::string shown(const std::string& key) {
  return nlohmann::json(key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The whole of a regular file of at most kMaxSettingsBytes; false with the
// reason (the system's own where it gave one). A named pipe or a device is
// refused before anything is read, so nothing waits for a writer.
bool readSettingsText(const std::string& path, std::string* text, std::string* error) {
  const std::string what = "cannot read the settings file " + path + ": ";
#if defined(_WIN32)
  std::error_code code;
  const std::filesystem::file_status status = std::filesystem::status(widepath::fsPath(path), code);
  if (status.type() == std::filesystem::file_type::directory) {
    *error = what + "it is a folder";
    return false;
  }
  if (!code && status.type() != std::filesystem::file_type::regular) {
    *error = what + "it is not a regular file";
    return false;
  }
  std::FILE* file = widepath::openFile(path, "rb");
  if (file == nullptr) {
    *error = what + systemReason(errno);
    return false;
  }
  text->clear();
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text->append(buffer, got);
    if (static_cast<long long>(text->size()) > kMaxSettingsBytes) break;
  }
  const bool failed = std::ferror(file) != 0;
  const int reason = errno;
  std::fclose(file);
  if (failed) {
    *error = what + systemReason(reason != 0 ? reason : EIO);
    return false;
  }
#else
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = what + systemReason(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int reason = errno;
    const bool folder = S_ISDIR(info.st_mode);
    const bool pipe = S_ISFIFO(info.st_mode);
    ::close(fd);
    *error = what + (folder              ? "it is a folder"
                     : pipe              ? "it is a named pipe, not a regular file"
                     : info.st_mode != 0 ? "it is not a regular file"
                                         : systemReason(reason));
    return false;
  }
  if (info.st_size > kMaxSettingsBytes) {
    ::close(fd);
    *error = "the settings file " + path + " is " + std::to_string(info.st_size) +
             " bytes; a settings file is at most " + std::to_string(kMaxSettingsBytes) + " bytes";
    return false;
  }
  text->clear();
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int reason = errno;
      ::close(fd);
      *error = what + systemReason(reason);
      return false;
    }
    if (got == 0) break;
    text->append(buffer, static_cast<size_t>(got));
    if (static_cast<long long>(text->size()) > kMaxSettingsBytes) break;
  }
  ::close(fd);
#endif
  if (static_cast<long long>(text->size()) > kMaxSettingsBytes) {
    *error = "the settings file " + path + " is larger than " + std::to_string(kMaxSettingsBytes) +
             " bytes, the most a settings file may be";
    return false;
  }
  return true;
}

// The text of a JSON file as a settings file has it: UTF-8. UTF-16 and
// UTF-32 are told apart from anything else by their zero bytes.
std::string encodingProblem(const std::string& text) {
  const auto byte = [&](size_t i) { return i < text.size() ? static_cast<uint8_t>(text[i]) : 1; };
  if ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF) ||
      (text.size() >= 2 && (byte(0) == 0 || byte(1) == 0))) {
    return "is UTF-16 (or UTF-32) text; save it as UTF-8";
  }
  return "";
}

// Reads the top-level object of name to value in the file's order, in one
// pass: each key is checked against those before it in a hash set, so the
// time grows with the file's length alone.
class SettingsReader : public nlohmann::json::json_sax_t {
 public:
  std::vector<std::pair<std::string, std::string>> items;
  std::string problem;  // the first thing wrong, "" while none is

  bool null() override { return scalar("", "is neither a number nor a text"); }
  bool boolean(bool) override { return scalar("", "is neither a number nor a text"); }
  bool number_integer(number_integer_t value) override { return scalar(std::to_string(value), ""); }
  bool number_unsigned(number_unsigned_t value) override {
    return scalar(std::to_string(value), "");
  }
  bool number_float(number_float_t, const string_t& text) override {
    // The number as written: nothing of it is lost on the way to the
    // parameter's own conversion, and a whole number stays a real.
    std::string number = text;
    if (number.find_first_of(".eE") == std::string::npos) number += ".0";
    return scalar(number, "");
  }
  bool string(string_t& value) override { return scalar(value, ""); }
  bool binary(binary_t&) override { return scalar("", "is neither a number nor a text"); }
  bool start_object(std::size_t) override {
    if (depth_++ == 0) return true;
    return scalar("", "is neither a number nor a text");
  }
  bool key(string_t& name) override {
    if (!nameLike(name)) {
      return fail("the key " + shown(name) +
                  " is no parameter name (those are letters, digits and underscores)");
    }
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (!seen_.insert(lower).second) return fail(name + " is given twice");
    key_ = name;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return fail("it holds a list, not an object of names and values");
    return scalar("", "is neither a number nor a text");
  }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::json::exception& e) override {
    if (problem.empty()) {
      // "[json.exception.parse_error.101] parse error at line 1, ..." without
      // the library's tag.
      std::string what = e.what();
      const size_t tag = what.find("] ");
      if (tag != std::string::npos) what = what.substr(tag + 2);
      problem = "is not JSON at byte " + std::to_string(position) + ": " + what;
    }
    return false;
  }

 private:
  bool scalar(const std::string& text, const std::string& wrong) {
    if (depth_ == 0) return fail("it holds a single value, not an object of names and values");
    if (!wrong.empty()) return fail(key_ + " " + wrong);
    items.emplace_back(key_, text);
    return true;
  }
  bool fail(const std::string& what) {
    if (problem.empty()) problem = ": " + what;
    return false;
  }
  int depth_ = 0;
  std::string key_;
  std::unordered_set<std::string> seen_;
};

// The items of a settings file, or false with the whole message in *error.
bool readSettings(const std::string& path, std::vector<std::pair<std::string, std::string>>* items,
                  std::string* error) {
  std::string text;
  if (!readSettingsText(path, &text, error)) return false;
  const std::string expected =
      " (a settings file is a UTF-8 JSON object of parameter names and "
      "values, as --settings writes it)";
  const std::string encoding = encodingProblem(text);
  if (!encoding.empty()) {
    *error = "the settings file " + path + " " + encoding + expected;
    return false;
  }
  SettingsReader reader;
  const bool parsed = nlohmann::json::sax_parse(text, &reader) && reader.problem.empty();
  if (!parsed) {
    const std::string problem = reader.problem.empty() ? "is not JSON" : reader.problem;
    *error = "the settings file " + path + (problem[0] == ':' ? "" : " ") + problem + expected;
    return false;
  }
  *items = std::move(reader.items);
  return true;
}

// What an existing file at path is to --settings: "" when it may be
// replaced (a settings file, judged by what it holds: a UTF-8 JSON object
// of the module's parameter names), else why not.
std::string notASettingsFile(Session* session, const std::string& path) {
  std::vector<std::pair<std::string, std::string>> items;
  std::string error;
  if (!readSettings(path, &items, &error)) {
    return "not a UTF-8 JSON object of parameter names and values";
  }
  acq::Info names;
  if (acq::info(session->module, 4, &names) != H_MSG_OK) return "the module lists no parameters";
  for (const auto& item : items) {
    bool known = false;
    for (const std::string& name : names.strings) known = known || sameName(name, item.first);
    if (!known) return "it holds " + item.first + ", which is no parameter of the module";
  }
  return "";
}

}  // namespace

Blocked settingsTargetBlocked(Session* session, const std::string& path, bool force,
                              std::string* error) {
  if (outputPossible(path, Existing::kRefuse, error)) return Blocked::kNone;
  std::string replaceable;
  const Blocked blocked = outputBlocked(path, Existing::kReplaceRegularFile, &replaceable);
  if (blocked != Blocked::kNone) {
    *error = replaceable;
    return blocked;
  }
  if (force) return Blocked::kNone;
  if (loadModule(session) != kExitOk) {
    error->clear();  // the loader said why
    return Blocked::kOther;
  }
  const std::string why = notASettingsFile(session, path);
  if (why.empty()) return Blocked::kNone;
  *error = path + " exists and is not a settings file (" + why +
           "); it is not replaced: give another --settings, or --force to replace it";
  return Blocked::kTaken;
}

int checkSettingsTarget(Session* session, const std::string& path, bool force) {
  if (path.empty()) return kExitOk;
  std::string error;
  const Blocked blocked = settingsTargetBlocked(session, path, force, &error);
  if (blocked == Blocked::kNone) return kExitOk;
  if (!error.empty()) std::fprintf(stderr, "kyvant: %s\n", error.c_str());
  // A file that is not to be replaced is the user's to name again; any
  // other refusal is the system's.
  return blocked == Blocked::kTaken ? kExitUsage : kExitFailed;
}

int settingsForOpen(Session* session, const SettingsFiles& files, std::vector<std::string>* sets) {
  const int target = checkSettingsTarget(session, files.save, files.force);
  if (target != kExitOk) return target;
  if (files.load.empty()) return kExitOk;
  std::vector<std::string> loaded;
  if (!loadSettings(files.load, &loaded)) return kExitUsage;
  sets->insert(sets->begin(), loaded.begin(), loaded.end());
  return kExitOk;
}

bool saveSettings(Session* session, const std::string& path, bool force) {
  std::string error;
  if (settingsTargetBlocked(session, path, force, &error) != Blocked::kNone) {
    std::fprintf(stderr, "kyvant: settings not saved: %s\n", error.c_str());
    return false;
  }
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
  if (!writeWhole(
          path, Existing::kReplaceRegularFile,
          [&](OutputFile& file) { return file.write(text.data(), text.size()); }, &error)) {
    std::fprintf(stderr, "kyvant: settings not saved: %s\n", error.c_str());
    return false;
  }
  return true;
}

bool loadSettings(const std::string& path, std::vector<std::string>* pairs) {
  std::vector<std::pair<std::string, std::string>> items;
  std::string error;
  if (!readSettings(path, &items, &error)) {
    std::fprintf(stderr, "kyvant: %s\n", error.c_str());
    return false;
  }
  std::string places;
  for (const auto& item : items) {
    if (namesAPlace(item.first)) {
      places += (places.empty() ? "" : ", ") + item.first;
      continue;
    }
    pairs->push_back(item.first + "=" + item.second);
  }
  if (!places.empty()) {
    std::fprintf(stderr,
                 "kyvant: note: the settings file %s holds %s: an address and what it selects, "
                 "not settings; left out, so the load writes no register (give them with --set "
                 "to write one)\n",
                 path.c_str(), places.c_str());
  }
  return true;
}

}  // namespace tool
