// The example programs cannot run here, but every name they hand the
// interface can be put to the loaded module: the interface name, each
// Generic entry (its key one the module lists, its value of the key's kind,
// the whole list accepted by the open), each parameter they set or get with
// a literal name and value, and each information query. An example that
// drifts from what the module accepts fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "acq_host.h"
#include "halcon_control.h"
#include "kyvant_control.h"
#include "program_check.h"

namespace {

namespace fs = std::filesystem;

constexpr char kInterfaceName[] = "Kyvant";
constexpr int32_t kGenericQuery = 23;

// The host's names of the information queries the interface answers.
const std::map<std::string, int32_t> kQueryCodes = {{"general", 2},
                                                    {"defaults", 3},
                                                    {"parameters", 4},
                                                    {"revision", 6},
                                                    {"parameters_readonly", 13},
                                                    {"parameters_writeonly", 14},
                                                    {"generic", 23}};

// One use of a name in an example, with the line it stands on.
struct Use {
  std::string name;
  std::string value;  // the literal value of a set; empty when not literal
  int line = 0;
};

struct Example {
  fs::path path;
  std::vector<std::string> interfaceNames;
  std::vector<Use> generic;  // every key=value literal: the one open's Generic list
  std::vector<Use> sets;
  std::vector<Use> gets;
  std::vector<Use> queries;
  int opens = 0;
};

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program lines of an example: the code lines of an HDevelop file, or
// every line of a C++ file.
std::vector<std::string> programLines(const fs::path& path) {
  if (path.extension() == ".hdev") return examples::hdevCodeLines(readText(path));
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Example readExample(const fs::path& path) {
  Example example;
  example.path = path;
  const bool hdev = path.extension() == ".hdev";
  // A string literal is '...' in HDevelop, "..." in C++.
  const std::string q = hdev ? "'" : "\"";
  const std::string literal = q + "([^" + q + "]*)" + q;
  const std::string value = "(" + literal + R"(|-?[0-9][0-9.eE+-]*|[A-Za-z_][A-Za-z0-9_]*))";
  const std::regex open(hdev ? "open_framegrabber\\s*\\(\\s*" + literal
                             : "HFramegrabber\\s+\\w+\\s*\\(\\s*" + literal);
  const std::regex info("info_framegrabber\\s*\\(\\s*" + literal + "\\s*,\\s*" + literal);
  const std::regex set(hdev ? "set_framegrabber_param\\s*\\(\\s*\\w+\\s*,\\s*" + literal +
                                  "\\s*,\\s*" + value + "\\s*\\)"
                            : "SetFramegrabberParam\\s*\\(\\s*" + literal + "\\s*,\\s*" + value +
                                  "\\s*\\)");
  const std::regex get(hdev ? "get_framegrabber_param\\s*\\(\\s*\\w+\\s*,\\s*" + literal
                            : "GetFramegrabberParam\\s*\\(\\s*" + literal);
  const std::regex genericEntry(q + "([a-z_]+)=([^" + q + "]*)" + q);

  const std::vector<std::string> lines = programLines(path);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const int number = static_cast<int>(i) + 1;
    std::smatch m;
    if (std::regex_search(line, m, open)) {
      example.interfaceNames.push_back(m[1]);
      ++example.opens;
    }
    if (std::regex_search(line, m, info)) {
      example.interfaceNames.push_back(m[1]);
      example.queries.push_back({m[2], "", number});
    }
    if (std::regex_search(line, m, set)) {
      const std::string text = m[2];
      // A variable's value is not known here; only the name is checked.
      const bool isLiteral =
          m[3].matched || std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-';
      example.sets.push_back({m[1], isLiteral ? text : "", number});
    }
    if (std::regex_search(line, m, get)) example.gets.push_back({m[1], "", number});
    for (auto it = std::sregex_iterator(line.begin(), line.end(), genericEntry);
         it != std::sregex_iterator(); ++it) {
      example.generic.push_back({(*it)[1], (*it)[2], number});
    }
  }
  return example;
}

std::vector<fs::path> examplePaths() {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(HACQ_EXAMPLES_DIR)) {
    const fs::path& path = entry.path();
    if (path.extension() == ".hdev" || path.extension() == ".cpp") paths.push_back(path);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// A literal value as the host passes it: a quoted text is a string, a
// number with a point or an exponent a real, any other number an integer.
// A string value points into `storage`.
HostValue hostValue(const std::string& text, std::string* storage) {
  if (text.front() == '\'' || text.front() == '"') {
    *storage = text.substr(1, text.size() - 2);
    return acq::stringValue(storage->c_str());
  }
  if (text.find_first_of(".eE") != std::string::npos) return acq::realValue(std::stod(text));
  return acq::intValue(std::stoll(text));
}

// The conversion kind of a Generic key, read off its help string: "#" an
// integer, "###.###.###.###" an address, "<...>" a text.
enum class Kind { kInteger, kAddress, kText };
Kind kindOf(const std::string& help) {
  const std::string hint = help.substr(help.find('=') + 1);
  if (hint.rfind("###.###.###.###", 0) == 0) return Kind::kAddress;
  if (hint.rfind("#", 0) == 0) return Kind::kInteger;
  return Kind::kText;
}

bool valueFitsKind(Kind kind, const std::string& value) {
  static const std::regex kInteger(R"(^[+-]?[0-9]+$)");
  static const std::regex kAddress(
      R"(^((25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])\.){3}(25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])$)");
  switch (kind) {
    case Kind::kInteger:
      return std::regex_match(value, kInteger);
    case Kind::kAddress:
      return std::regex_match(value, kAddress);
    case Kind::kText:
      return !value.empty();
  }
  return false;
}

class Examples : public ::testing::TestWithParam<fs::path> {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    module = acq::loadModule("hAcqKyvant", &error);
    ASSERT_NE(module, nullptr) << error;
    acq::Info generic;
    ASSERT_EQ(acq::info(module, kGenericQuery, &generic), H_MSG_OK);
    for (const std::string& help : generic.strings) {
      genericKinds[help.substr(0, help.find('='))] = kindOf(help);
    }
    ASSERT_EQ(genericKinds.size(), 27u);
  }
  static void TearDownTestSuite() {
    acq::unloadModule(module);
    module = nullptr;
  }
  void SetUp() override { ASSERT_NE(module, nullptr); }

  // A simulated camera for the parameter checks, whatever the example opens.
  acq::Instance* camera() {
    acq::Instance* instance = nullptr;
    EXPECT_EQ(acq::openDevice(module, std::vector<std::string>{"device_type=1"}, &instance),
              H_MSG_OK);
    return instance;
  }

  static acq::Module* module;
  static std::map<std::string, Kind> genericKinds;
};

acq::Module* Examples::module = nullptr;
std::map<std::string, Kind> Examples::genericKinds;

TEST_P(Examples, NamesAreOnesTheModuleAccepts) {
  const Example example = readExample(GetParam());
  const std::string where = example.path.filename().string() + ":";
  ASSERT_EQ(example.opens, 1) << where << " an example opens exactly one camera";

  for (const std::string& name : example.interfaceNames) {
    EXPECT_EQ(name, kInterfaceName) << where << " interface name";
  }

  // Every Generic entry names a key the module lists, with a value of the
  // key's kind (the module would read "XYZ" as 0 without a word).
  std::vector<std::string> entries;
  for (const Use& entry : example.generic) {
    const auto key = genericKinds.find(entry.name);
    ASSERT_TRUE(key != genericKinds.end())
        << where << entry.line << ": no Generic key " << entry.name;
    EXPECT_TRUE(valueFitsKind(key->second, entry.value))
        << where << entry.line << ": " << entry.name << "=" << entry.value;
    entries.push_back(entry.name + "=" + entry.value);
  }
  ASSERT_FALSE(entries.empty()) << where << " no Generic list";

  // The whole list gets past the Generic stage and the device-type check:
  // it opens, or only the device library refuses (a stream file that is not
  // here, say).
  // (Every test starts with the host's message output on.)
  hsClearMessages();
  acq::Instance* opened = nullptr;
  const Herror code = acq::openDevice(module, entries, &opened);
  if (code == H_MSG_OK) {
    acq::closeDevice(module, opened);
  } else {
    EXPECT_EQ(std::string(hsLastMessage()).rfind("KYVopen() returned an error: ", 0), 0u)
        << where << " the open was refused before the device library: " << code << " "
        << hsLastMessage();
  }

  acq::Instance* instance = camera();
  ASSERT_NE(instance, nullptr);
  for (const Use& set : example.sets) {
    if (set.value.empty()) continue;
    std::string text;
    EXPECT_EQ(acq::setParam(module, instance, set.name.c_str(), hostValue(set.value, &text)),
              H_MSG_OK)
        << where << set.line << ": set " << set.name << " to " << set.value;
  }
  for (const Use& get : example.gets) {
    std::vector<HostValue> values;
    EXPECT_EQ(acq::getParam(module, instance, get.name.c_str(), &values), H_MSG_OK)
        << where << get.line << ": get " << get.name;
  }
  acq::closeDevice(module, instance);

  for (const Use& query : example.queries) {
    const auto known = kQueryCodes.find(query.name);
    ASSERT_TRUE(known != kQueryCodes.end()) << where << query.line << ": query " << query.name;
    acq::Info answer;
    EXPECT_EQ(acq::info(module, known->second, &answer), H_MSG_OK);
    EXPECT_NE(answer.text, "Unsupported query!") << where << query.line << ": " << query.name;
  }
}

std::string listed(const std::vector<examples::Finding>& findings) {
  std::string text;
  for (const examples::Finding& f : findings) {
    text += "\n  " + std::to_string(f.line) + ": " + f.text;
  }
  return text;
}

// Every operator call as the host reads it: the arguments in the host's
// order (iconic inputs, iconic outputs, control inputs, control outputs),
// none missing, none extra, each of its slot's kind.
TEST_P(Examples, CallsMatchTheHostOperators) {
  const fs::path& path = GetParam();
  const std::string text = readText(path);
  ASSERT_FALSE(text.empty()) << path;
  const std::vector<examples::Finding> findings =
      path.extension() == ".hdev" ? examples::checkHdevFile(text) : examples::checkCpp(text);
  EXPECT_EQ(listed(findings), "") << path.filename();
}

// A file path that names one system's folders (C:/data, /home/me) opens
// nowhere else; the examples name files beside the program's working folder.
TEST_P(Examples, FilePathsSayWhereTheyStand) {
  const Example example = readExample(GetParam());
  static const std::regex kRooted(R"(^([A-Za-z]:|[/\\]))");
  for (const Use& entry : example.generic) {
    if (entry.name.find("filename") == std::string::npos) continue;
    EXPECT_FALSE(std::regex_search(entry.value, kRooted))
        << example.path.filename() << ":" << entry.line << ": " << entry.name << "=" << entry.value;
  }
}

// The checks above bite only on what they find: a program whose calls the
// reader no longer recognises would pass with nothing checked.
TEST_P(Examples, EveryProgramIsRead) {
  const Example example = readExample(GetParam());
  EXPECT_FALSE(example.generic.empty());
  EXPECT_FALSE(example.sets.empty() && example.gets.empty())
      << example.path.filename() << " sets or gets no parameter by name";
}

std::string caseName(const ::testing::TestParamInfo<fs::path>& info) {
  std::string name = info.param.filename().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(AllExamples, Examples, ::testing::ValuesIn(examplePaths()), caseName);

// The release promises these programs; losing one should not go unnoticed.
TEST(ExampleSet, HoldsEveryConnectionAndTask) {
  std::vector<std::string> names;
  for (const fs::path& path : examplePaths()) names.push_back(path.filename().string());
  for (const char* wanted : {"open_ethernet.hdev", "open_usb.hdev", "open_uart.hdev",
                             "open_stream.hdev", "grab_distance_amplitude.hdev", "parameters.hdev",
                             "object_model_3d.hdev", "replay_stream.hdev", "grab_xyz.cpp"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
  }
}

// The HDevelop lines the manual shows, each block read as the host would
// read it; the names a block uses without defining are taken as defined.
TEST(ManualCode, CallsMatchTheHostOperators) {
  std::vector<fs::path> pages = {fs::path(HACQ_DOCS_DIR) / ".." / "README.md"};
  for (const auto& entry : fs::directory_iterator(HACQ_DOCS_DIR)) {
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  }
  static const std::regex kHdevStatement(R"(^\s*[a-z_0-9]+\s*\(|^\s*[A-Z]\w*\s*:=)");
  int blocks = 0;
  for (const fs::path& page : pages) {
    std::ifstream in(page);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (size_t i = 0; i < lines.size();) {
      if (lines[i].rfind("    ", 0) != 0 || (i > 0 && !lines[i - 1].empty())) {
        ++i;
        continue;
      }
      const size_t first = i;
      std::vector<std::string> block;
      while (i < lines.size() && (lines[i].rfind("    ", 0) == 0 || lines[i].empty())) {
        block.push_back(lines[i++]);
      }
      if (!std::regex_search(block.front(), kHdevStatement)) continue;
      ++blocks;
      EXPECT_EQ(listed(examples::checkHdevFragment(block, static_cast<int>(first) + 1)), "")
          << page.filename();
    }
  }
  EXPECT_GT(blocks, 0) << "no HDevelop code found in the manual";
}

}  // namespace
