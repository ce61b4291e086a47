// Windows: a file another program holds open (a viewer, a virus scanner,
// the indexer) cannot be replaced until it lets go. A recording is never
// lost to that: the rename is tried again for a few seconds, and a
// recording whose old file stays held is kept whole beside it under a name
// the message gives. A grab into a folder with a held file is refused
// before any work, so the folder never holds files of two runs.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tool_support.h"
#include "wide_path.h"

namespace {

using tooltest::contains;
using tooltest::kyvant;

bool exists(const std::string& path) {
  return GetFileAttributesW(widepath::forSystem(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void touch(const std::string& path) {
  const HANDLE file = CreateFileW(widepath::forSystem(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// Waits for a state with a deadline, as everything here does.
template <typename Ready>
bool waitFor(Ready ready, DWORD milliseconds = 60000) {
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  while (!ready()) {
    if (GetTickCount64() >= deadline) return false;
    Sleep(10);
  }
  return true;
}

// A program started in the background; its standard error goes to a file.
struct Background {
  PROCESS_INFORMATION process{};
  bool started = false;

  Background(const std::string& program, const std::vector<std::string>& args,
             const std::string& errPath = "") {
    std::string command = "\"" + program + "\"";
    for (const std::string& a : args) command += " \"" + a + "\"";
    std::wstring line = widepath::toWide(command);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE err = errPath.empty() ? nullptr
                                 : CreateFileW(widepath::forSystem(errPath).c_str(), GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    if (err != nullptr) {
      start.dwFlags = STARTF_USESTDHANDLES;
      start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
      start.hStdOutput = err;
      start.hStdError = err;
    }
    started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &start, &process) != 0;
    if (err != nullptr) CloseHandle(err);
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  int wait() {
    if (!started) return -1;
    if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 99);
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    started = false;
    return static_cast<int>(code);
  }
  ~Background() { wait(); }
};

// Holds a file until released (or destroyed).
struct Holder {
  std::string release;
  Background program;
  Holder(const std::string& file, const std::string& base, bool exclusive = false)
      : release(base + ".release"),
        program(testfiles::programFolder() + "tool_hold_file.exe",
                exclusive ? std::vector<std::string>{file, base + ".ready", base + ".release",
                                                     "exclusive"}
                          : std::vector<std::string>{file, base + ".ready", base + ".release"}) {
    EXPECT_TRUE(program.started);
    EXPECT_TRUE(waitFor([&] { return exists(base + ".ready"); })) << "the holder never held";
  }
  void letGo() {
    touch(release);
    EXPECT_EQ(program.wait(), 0);
  }
  ~Holder() { touch(release); }
};

TEST(HeldFile, KeepsTheNewRecordingBesideAnOldOneThatStaysHeld) {
  const std::string folder = tooltest::freshFolder("held_kept");
  const std::string target = folder + "/take.vstr";
  ASSERT_EQ(kyvant({"record", "-n", "2", "-q", "-o", target}).exit, 0);
  const std::vector<uint8_t> old = tooltest::readBytes(target);
  Holder holder(target, folder + "/holder");
  const tooltest::Run run = kyvant({"record", "--force", "-n", "3", "-q", "-o", target});
  EXPECT_EQ(run.exit, 1);
  EXPECT_TRUE(contains(run.err, "held by another program")) << run.err;
  EXPECT_TRUE(contains(run.err, "kept whole as " + folder + "/take-new.vstr")) << run.err;
  EXPECT_FALSE(contains(run.err, "nothing recorded")) << run.err;
  holder.letGo();
  EXPECT_EQ(tooltest::firstDifference(tooltest::readBytes(target), old), "");
  EXPECT_EQ(tooltest::readStream(folder + "/take-new.vstr").frames.size(), 3u);
  EXPECT_EQ(tooltest::filesIn(folder), (std::vector<std::string>{"holder.ready", "holder.release",
                                                                 "take-new.vstr", "take.vstr"}));
}

TEST(HeldFile, LetGoWhileTheRenameWaitsIsReplaced) {
  const std::string folder = tooltest::freshFolder("held_brief");
  const std::string target = folder + "/take.vstr";
  ASSERT_EQ(kyvant({"record", "-n", "2", "-q", "-o", target}).exit, 0);
  Holder holder(target, folder + "/holder");
  const std::string err = folder + "/record.err";
  Background record(testfiles::programFolder() + "kyvant.exe",
                    {"record", "--force", "-n", "3", "-q", "-o", target}, err);
  ASSERT_TRUE(record.started);
  // The holder lets go once the tool says it waits for it.
  EXPECT_TRUE(waitFor([&] { return contains(tooltest::readText(err), "trying again"); }))
      << tooltest::readText(err);
  holder.letGo();
  EXPECT_EQ(record.wait(), 0) << tooltest::readText(err);
  EXPECT_EQ(tooltest::readStream(target).frames.size(), 3u);
  EXPECT_FALSE(exists(folder + "/take-new.vstr"));
}

TEST(HeldFile, InTheFolderOfAGrabIsRefusedBeforeAnyWork) {
  const std::string folder = tooltest::freshFolder("held_grab") + "/out";
  ASSERT_EQ(kyvant({"grab", "-n", "2", "-q", "-o", folder}).exit, 0);
  const std::vector<std::string> before = tooltest::filesIn(folder);
  const std::vector<uint8_t> second = tooltest::readBytes(folder + "/frame0001_distance.png");
  Holder holder(folder + "/frame0000_amplitude.png", folder + "/../holder");
  const tooltest::Run run = kyvant({"grab", "--force", "-n", "3", "-q", "-o", folder});
  EXPECT_EQ(run.exit, 1);
  EXPECT_TRUE(contains(run.err, folder + "/frame0000_amplitude.png is held by another program"))
      << run.err;
  EXPECT_EQ(tooltest::filesIn(folder), before);
  EXPECT_EQ(
      tooltest::firstDifference(tooltest::readBytes(folder + "/frame0001_distance.png"), second),
      "");
}

// A stream file another program keeps to itself: said so, not "Permission
// denied", which would send the user to the file's rights.
TEST(HeldFile, ThatNoneMayReadIsNamedAsHeld) {
  const std::string folder = tooltest::freshFolder("held_read");
  const std::string stream = folder + "/take.vstr";
  ASSERT_EQ(kyvant({"record", "-n", "2", "-q", "-o", stream}).exit, 0);
  Holder holder(stream, folder + "/holder", true);
  const tooltest::Run info = kyvant({"stream", "info", stream});
  EXPECT_EQ(info.exit, 1);
  EXPECT_TRUE(contains(info.err, "held by another program")) << info.err;
  holder.letGo();
  EXPECT_EQ(kyvant({"stream", "info", stream}).exit, 0);
}

}  // namespace
