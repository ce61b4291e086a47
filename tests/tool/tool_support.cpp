/*
 * Runs the tool as a child process for the tests and reads back what it left behind. The functions
 * that run it choose a program path and options and all end in start(), which sends the child's
 * output to files in the running case's folder, may signal the child, ends it at a time limit and
 * returns exit code and texts. The readers then parse pictures, point clouds, arrays and streams
 * with code of their own. They report failure through the result's `read` flag, set only once the
 * checks have passed, so a test must look at it before trusting the other fields.
 */
#include "tool_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "crc32_oracle.h"
#include "wide_path.h"

#if defined(HACQ_HAVE_PNG)
#include <png.h>
#endif

#if defined(_WIN32)
// clang-format off
#include <initguid.h>  // before the codec header: its GUIDs defined here
#include <windows.h>
#include <wincodec.h>
// clang-format on
#else
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace tooltest {

namespace {

using testfiles::programFolder;

#if defined(_WIN32)
// This process's environment with the run's variables in place of their
// namesakes, as the block CreateProcess takes.
std::vector<char> environmentBlock(const RunOptions& options) {
  std::vector<std::string> entries;
  char* inherited = GetEnvironmentStringsA();
  // The inherited block is a row of zero-terminated strings closed by an empty one, so each step
  // skips a string and its zero.
  for (const char* at = inherited; at != nullptr && *at != '\0'; at += std::strlen(at) + 1) {
    const std::string entry = at;
    bool replaced = false;
    for (const std::string& variable : options.environment) {
      // The compared length includes the '=', so PATH= does not also replace PATHEXT=. Case is
      // ignored, as Windows does for variable names. Each variable must be given as NAME=value.
      const size_t name = variable.find('=') + 1;
      replaced = replaced || _strnicmp(entry.c_str(), variable.c_str(), name) == 0;
    }
    if (!replaced) entries.push_back(entry);
  }
  if (inherited != nullptr) FreeEnvironmentStringsA(inherited);
  for (const std::string& variable : options.environment) entries.push_back(variable);
  std::vector<char> block;
  for (const std::string& entry : entries) {
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back('\0');
  }
  // The block ends with a zero of its own after the last string's; without it CreateProcess would
  // read on past the end.
  block.push_back('\0');
  return block;
}

// Makes one argument of a text with spaces on the joined command line: say "hi" becomes "say
// \"hi\"".
std::string quoted(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}
#endif

}  // namespace

namespace {

// The running case's own folder under the test folder: a case may run in a
// program of its own, at the same time as the others.
std::string caseFolder() {
  // There is no current test while code runs outside a test body and its fixture, so such runs
  // share the folder "outside".
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name =
      info == nullptr ? "outside" : std::string(info->test_suite_name()) + "." + info->name();
  // Parameterised tests have slashes in their names, as in Cases/StreamInfoOfSpoilt; left in, they
  // would nest folders instead of naming one.
  std::replace(name.begin(), name.end(), '/', '_');
  const std::string folder = std::string(TOOL_TEST_TMP_DIR) + "/" + name;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

// Declared ahead because the functions below call it and its body comes after them. A null
// libraryPath leaves the library search as it is.
Run start(const std::string& program, const std::vector<std::string>& args,
          const RunOptions& options, const char* libraryPath);

// A time limit in seconds and, when interruptAfterMs is above 0, a signal after that many
// milliseconds. Which signal is sent stays at the default of RunOptions.
RunOptions timed(int seconds, int interruptAfterMs) {
  RunOptions options;
  options.seconds = seconds;
  options.signalAfterMs = interruptAfterMs;
  return options;
}

}  // namespace

Run kyvant(const std::vector<std::string>& args, int seconds, int interruptAfterMs) {
  return kyvantWith(timed(seconds, interruptAfterMs), args);
}

Run kyvantWith(const RunOptions& options, const std::vector<std::string>& args) {
#if defined(_WIN32)
  return start(programFolder() + "kyvant.exe", args, options, nullptr);
#else
  return start(programFolder() + "kyvant", args, options, nullptr);
#endif
}

// Runs the tool against the device library in another folder. On Linux the usual program is
// started with LD_LIBRARY_PATH pointing there. Windows searches the program's own folder first, so
// there the program and two libraries are copied in; Kyvant.dll, which copyToolTo does copy, is
// left out.
Run kyvantWithPlainLibrary(const std::vector<std::string>& args) {
  const std::string plain = TOOL_PLAIN_DEVICE_DIR;
#if defined(_WIN32)
  for (const char* file : {"kyvant.exe", "halcon.dll", "hAcqKyvant.dll"}) {
    testfiles::copyFile(programFolder() + file, plain + "/" + file);
  }
  return start(plain + "/kyvant.exe", args, timed(120, 0), nullptr);
#else
  return start(programFolder() + "kyvant", args, timed(120, 0), plain.c_str());
#endif
}

namespace {

#if defined(_WIN32)
constexpr char kToolFile[] = "kyvant.exe";
#else
constexpr char kToolFile[] = "kyvant";
#endif

}  // namespace

Run kyvantCopiedTo(const std::string& folder, const std::vector<std::string>& args) {
  copyToolTo(folder);
  return kyvantIn(folder, args);
}

// Expects the tool to be in the folder already, put there by copyToolTo or an earlier
// kyvantCopiedTo.
Run kyvantIn(const std::string& folder, const std::vector<std::string>& args) {
  return start(folder + "/" + kToolFile, args, timed(120, 0), nullptr);
}

void copyToolTo(const std::string& folder) {
#if defined(_WIN32)
  const std::vector<std::string> files = {"kyvant.exe", "halcon.dll", "hAcqKyvant.dll",
                                          "Kyvant.dll"};
  const std::string from = programFolder();
#else
  const std::vector<std::string> files = {"kyvant", "libhAcqKyvant.so"};
  const std::string from = programFolder() + "../lib/";
#endif
  for (const std::string& file : files) {
    // The first name is the program, taken from beside the test program; the others come from
    // `from`, which on Linux is the neighbouring lib folder. All land side by side in the target.
    const std::string source = file == files[0] ? programFolder() + file : from + file;
    testfiles::copyFile(source, folder + "/" + file);
  }
}

namespace {

// Both platforms follow one course: open the output files, start the child on them, signal it if
// asked, wait up to the limit, then read the files. Files rather than pipes mean that a child with
// much to say never blocks on a full pipe.
Run start(const std::string& program, const std::vector<std::string>& args,
          const RunOptions& options, const char* libraryPath) {
  // Tests run the tool from several threads at once.
  static std::atomic<int> serial{0};
  // The counter gives each run in this process its own pair, run1.out and run1.err, then run2, so
  // threads of one case do not write over each other.
  const std::string base = caseFolder() + "/run" + std::to_string(++serial);
  const std::string outPath = options.stdoutPath.empty() ? base + ".out" : options.stdoutPath;
  const std::string errPath = base + ".err";
  const int seconds = options.seconds;
  const int interruptAfterMs = options.signalAfterMs;
  Run run;
#if defined(_WIN32)
  (void)libraryPath;
  std::string command = quoted(program);
  for (const std::string& a : args) command += " " + quoted(a);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // A path given by the caller must exist and is opened without being emptied; the run's own file
  // is created afresh. The handle has to be inheritable for the child to write to it.
  HANDLE out = CreateFileW(widepath::forSystem(outPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                           &inherit, options.stdoutPath.empty() ? CREATE_ALWAYS : OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = CreateFileW(widepath::forSystem(errPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                           &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = out;
  start.hStdError = err;
  PROCESS_INFORMATION process{};
  // The command line in UTF-16, so the arguments arrive as they were given
  // whatever the ANSI code page; a working folder past the classic limit
  // is not possible for a process at all. The environment block stays
  // ANSI (no CREATE_UNICODE_ENVIRONMENT): its variables are ASCII.
  std::wstring line = widepath::toWide(command);
  const std::wstring folder = widepath::toWide(options.folder);
  std::vector<char> environment;
  if (!options.environment.empty()) environment = environmentBlock(options);
  // CreateProcessW may write into the command line, so it gets the string's own buffer. The new
  // process group lets the break event below reach the child without reaching the test program.
  const BOOL started =
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                     environment.empty() ? nullptr : environment.data(),
                     folder.empty() ? nullptr : folder.c_str(), &start, &process);
  // Fetched before the handles are closed, since later system calls may overwrite the last error.
  const DWORD startError = started ? 0 : GetLastError();
  CloseHandle(out);
  CloseHandle(err);
  if (!started) {
    // Said, so that a run that never started is not read as the tool's
    // own failure (exit stays -1).
    run.err = "CreateProcessW failed: system error " + std::to_string(startError);
    return run;
  }
  if (interruptAfterMs > 0) {
    // Serves as a delay that ends early if the tool does.
    WaitForSingleObject(process.hProcess, static_cast<DWORD>(interruptAfterMs));
    GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId);
  }
  // The limit starts here, after any wait for the signal. A run past it is ended with exit code
  // 99, and the second wait is needed because TerminateProcess returns before the process is gone.
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(seconds) * 1000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Codes above the int range turn negative: an access violation, 0xC0000005, arrives as
  // -1073741819.
  run.exit = static_cast<int>(code);
#else
  const pid_t child = fork();
  if (child == 0) {
    if (libraryPath != nullptr) setenv("LD_LIBRARY_PATH", libraryPath, 1);
    for (const std::string& entry : options.environment) {
      // Splits at the first '=', so A=b=c sets A to b=c. An entry without one is passed over. Only
      // the child's environment changes.
      const size_t eq = entry.find('=');
      if (eq != std::string::npos) setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
    }
    // Comes before the files are opened and the program is run, so relative paths are resolved
    // from the new folder. The setup's exit codes tell the steps apart: 126 for the folder, 125
    // for the user, 127 for the exec.
    if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) _exit(126);
    if (options.fileSizeLimit > 0) {
      // A file that may not grow fails its writes with EFBIG, as a full
      // disk fails them with ENOSPC, once the tool ignores SIGXFSZ (which it
      // must do itself: here the signal keeps its default, ending the
      // process).
      signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                         static_cast<rlim_t>(options.fileSizeLimit)};
      // Set before the exec, which keeps it. The limit counts for each regular file the tool
      // writes, its captured output included.
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    const int out = options.stdoutPath.empty()
                        ? open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                        : open(outPath.c_str(), O_WRONLY);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    // Follows the opening of the output files, which the other user may have no right to create.
    // The order inside matters: setuid comes last, because after it the process may no longer
    // change its groups. access then asks as the new user whether the program can be run at all.
    if (options.userId > 0) {
      const gid_t group = static_cast<gid_t>(options.userId);
      if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(options.userId) != 0 ||
          access(program.c_str(), X_OK) != 0)
        _exit(125);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (child < 0) {
    // No child: the wait below would find none, and the timeout's kill of
    // pid -1 would signal every process this user may signal.
    run.err = std::string("fork failed: ") + std::strerror(errno);
    return run;
  }
  const auto begin = std::chrono::steady_clock::now();
  // Starts out true when no signal was asked for, which keeps the loop below from sending one.
  bool interruptSent = interruptAfterMs <= 0 && options.signalWhen.empty();
  // The state the signal waits for, when it waits for one.
  auto reached = [&] {
    // A path that is missing or cannot be queried is not there yet. A folder counts as soon as it
    // exists, a file once it has signalWhenBytes bytes: with 1000 asked, 999 is too few.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(options.signalWhen, error);
    if (error || !std::filesystem::exists(status)) return false;
    if (std::filesystem::is_directory(status)) return true;
    const auto size = std::filesystem::file_size(options.signalWhen, error);
    return !error && static_cast<long long>(size) >= options.signalWhenBytes;
  };
  int status = 0;
  rusage usage{};
  for (;;) {
    // Asked before any signal is sent. Until this call collects the child its pid cannot be
    // reused, so the kills below never hit another process.
    const pid_t done = wait4(child, &status, WNOHANG, &usage);
    if (done == child) {
      run.peakResidentKb = usage.ru_maxrss;
      break;
    }
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    // A path in signalWhen takes precedence; the milliseconds count only when there is none.
    if (!interruptSent &&
        (options.signalWhen.empty() ? elapsed >= std::chrono::milliseconds(interruptAfterMs)
                                    : reached())) {
      kill(child, options.signal);
      if (options.repeatSignalAfterMs > 0) {
        // The second signal comes as a user's second Ctrl-C does: a moment
        // after the first, whatever the tool is doing then.
        std::this_thread::sleep_for(std::chrono::milliseconds(options.repeatSignalAfterMs));
        kill(child, options.signal);
      }
      interruptSent = true;
    }
    // Counted from the start of the child, time before the signal included. This way out leaves
    // peakResidentKb unset, and the exit code becomes 128 + 9 = 137.
    if (elapsed >= std::chrono::seconds(seconds)) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Follows the shell's convention: a child ended by SIGINT, signal 2, gives 130, so a tool that
  // exits by itself with 130 looks the same.
  run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
  if (options.stdoutPath.empty()) run.out = readText(outPath);
  run.err = readText(errPath);
  return run;
}

}  // namespace

std::string freshFolder(const std::string& name) {
  return testfiles::freshFolderIn(caseFolder(), name);
}

// Drops the entry .kyvant-files, so that tests can compare a listing with just the files they
// expect. Without such an entry nothing is erased.
std::vector<std::string> grabbedFilesIn(const std::string& folder) {
  std::vector<std::string> files = filesIn(folder);
  files.erase(std::remove(files.begin(), files.end(), ".kyvant-files"), files.end());
  return files;
}

std::vector<uint8_t> readBytes(const std::string& path) {
  const std::string text = readText(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Returns an empty text for equal input, so a test can compare the result with "". For {1, 2, 3}
// and {1, 2} it names byte 2 and prints no values, as one side has none there.
std::string firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (at.first == a.end() && at.second == b.end()) return "";
  const size_t offset = static_cast<size_t>(at.first - a.begin());
  std::ostringstream out;
  out << a.size() << " and " << b.size() << " bytes, first difference at byte " << offset;
  if (at.first != a.end() && at.second != b.end()) {
    out << ": " << static_cast<unsigned>(*at.first) << " against "
        << static_cast<unsigned>(*at.second);
  }
  return out.str();
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Tells whether readPng has a decoder in this build; without one its result is never marked as
// read.
bool pngBuild() {
#if defined(HACQ_HAVE_PNG) || defined(_WIN32)
  return true;
#else
  return false;
#endif
}

#if defined(_WIN32)
namespace {

// The Windows Imaging Component's own decoder, which is what a Windows
// program reading the tool's pictures uses: its pixels in the layout libpng
// gives (red, green, blue; 16-bit samples big-endian).
PngInfo readPngWithTheSystem(const std::string& path) {
  PngInfo info;
  // A success here, even when COM was already set up on the thread, must be matched by
  // CoUninitialize; a failure must not be, which is why the result is kept to the end.
  const HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IWICImagingFactory* factory = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  const std::wstring wide = widepath::forSystem(path);
  UINT width = 0, height = 0;
  WICPixelFormatGUID format{};
  if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) &&
      SUCCEEDED(factory->CreateDecoderFromFilename(wide.c_str(), nullptr, GENERIC_READ,
                                                   WICDecodeMetadataCacheOnDemand, &decoder)) &&
      SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&width, &height)) &&
      SUCCEEDED(frame->GetPixelFormat(&format))) {
    info.width = static_cast<int>(width);
    info.height = static_cast<int>(height);
    if (IsEqualGUID(format, GUID_WICPixelFormat8bppGray)) {
      info.channels = 1, info.bitDepth = 8;
    } else if (IsEqualGUID(format, GUID_WICPixelFormat16bppGray)) {
      info.channels = 1, info.bitDepth = 16;
    } else if (IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) {
      info.channels = 3, info.bitDepth = 8;
    }
    const UINT stride = width * static_cast<UINT>(info.channels * info.bitDepth / 8);
    info.pixels.resize(static_cast<size_t>(stride) * height);
    if (info.channels != 0 &&
        SUCCEEDED(frame->CopyPixels(nullptr, stride, static_cast<UINT>(info.pixels.size()),
                                    info.pixels.data()))) {
      // Swapping the first and last byte of each group does both conversions: blue, green, red
      // becomes red, green, blue with groups of 3, and little-endian samples become big-endian
      // with groups of 2. 8-bit grey needs neither.
      const size_t step = info.channels == 3 ? 3 : 2;
      if (info.channels == 3 || info.bitDepth == 16) {
        for (size_t i = 0; i + step - 1 < info.pixels.size(); i += step) {
          std::swap(info.pixels[i], info.pixels[i + step - 1]);
        }
      }
      info.read = true;
    }
  }
  if (frame != nullptr) frame->Release();
  if (decoder != nullptr) decoder->Release();
  if (factory != nullptr) factory->Release();
  if (SUCCEEDED(joined)) CoUninitialize();
  return info;
}

}  // namespace
#endif

PngInfo readPng(const std::string& path) {
  PngInfo info;
#if defined(HACQ_HAVE_PNG)
  std::FILE* file = widepath::openFile(path, "rb");
  if (file == nullptr) return info;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop pi = png_create_info_struct(png);
  // libpng reports an error by jumping back here, where setjmp then returns non-zero. Sizes may
  // already be filled in by that time, so only `read` tells whether the picture is good.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &pi, nullptr);
    std::fclose(file);
    info.read = false;
    return info;
  }
  png_init_io(png, file);
  png_read_info(png, pi);
  info.width = static_cast<int>(png_get_image_width(png, pi));
  info.height = static_cast<int>(png_get_image_height(png, pi));
  info.bitDepth = png_get_bit_depth(png, pi);
  const int type = png_get_color_type(png, pi);
  // Palette and alpha pictures give 0 channels, though their pixels are still read.
  info.channels = type == PNG_COLOR_TYPE_RGB ? 3 : type == PNG_COLOR_TYPE_GRAY ? 1 : 0;
  const size_t stride = png_get_rowbytes(png, pi);
  info.pixels.resize(stride * static_cast<size_t>(info.height));
  std::vector<png_bytep> rows(static_cast<size_t>(info.height));
  // The rows point into one buffer without gaps. A 16-bit RGB picture 4 pixels wide has a stride
  // of 4 x 3 x 2 = 24 bytes.
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = info.pixels.data() + y * stride;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &pi, nullptr);
  std::fclose(file);
  info.read = true;
#elif defined(_WIN32)
  info = readPngWithTheSystem(path);
#else
  (void)path;
#endif
  return info;
}

PlyInfo readPly(const std::string& path) {
  PlyInfo ply;
  const std::string text = readText(path);
  const size_t end = text.find("end_header\n");
  if (text.rfind("ply\n", 0) != 0 || end == std::string::npos) return ply;
  ply.header = text.substr(0, end);
  std::istringstream lines(ply.header);
  std::string line;
  while (std::getline(lines, line)) {
    // From "format binary_little_endian 1.0" this takes the word between the two spaces.
    if (line.rfind("format ", 0) == 0) ply.format = line.substr(7, line.find(' ', 7) - 7);
    if (line.rfind("element vertex ", 0) == 0) ply.vertices = std::stoul(line.substr(15));
  }
  const size_t body = end + std::strlen("end_header\n");
  if (ply.format == "binary_little_endian") {
    // A vertex must be exactly three 4-byte floats, so 2 vertices need 24 bytes; further
    // properties or trailing bytes leave the file unread. The bytes are copied as they are, which
    // suits a little-endian machine.
    if (text.size() - body != ply.vertices * 12) return ply;
    ply.xyz.resize(ply.vertices * 3);
    std::memcpy(ply.xyz.data(), text.data() + body, ply.vertices * 12);
  } else {
    std::istringstream values(text.substr(body));
    float v;
    while (values >> v) ply.xyz.push_back(v);
    // Reading stops at the end or at the first text that is no number, so the count shows whether
    // all coordinates were there.
    if (ply.xyz.size() != ply.vertices * 3) return ply;
  }
  ply.read = true;
  return ply;
}

NpyInfo readNpy(const std::string& path) {
  NpyInfo npy;
  const std::vector<uint8_t> bytes = readBytes(path);
  if (bytes.size() < 10 || std::memcmp(bytes.data(), "\x93NUMPY", 6) != 0) return npy;
  const size_t headerLength = bytes[8] | (bytes[9] << 8);
  // The ten leading bytes and the header together must fill a multiple of 64: a header of 118
  // bytes makes 128.
  if (bytes.size() < 10 + headerLength || (10 + headerLength) % 64 != 0) return npy;
  const std::string header(bytes.begin() + 10,
                           bytes.begin() + 10 + static_cast<long>(headerLength));
  const size_t d = header.find("'descr': '");
  npy.descr = header.substr(d + 10, header.find('\'', d + 10) - d - 10);
  const size_t s = header.find("'shape': (");
  std::istringstream shape(header.substr(s + 10, header.find(')', s) - s - 10));
  std::string part;
  while (std::getline(shape, part, ',')) {
    // "(172, 224)" gives 172 and 224, and "(5,)" gives 5 alone. The number of data bytes is not
    // checked against the shape.
    if (part.find_first_not_of(' ') != std::string::npos) npy.shape.push_back(std::stoi(part));
  }
  npy.data.assign(bytes.begin() + 10 + static_cast<long>(headerLength), bytes.end());
  npy.read = true;
  return npy;
}

// Walks the file by the lengths it states and checks each against the bytes left before reading.
// At the first mismatch it returns with `read` false but keeps the frames completed so far.
StreamFile readStream(const std::string& path) {
  StreamFile stream;
  const std::vector<uint8_t> b = readBytes(path);
  size_t at = 0;
  auto u32 = [&](size_t p) {
    // The top byte is widened to unsigned before its shift, since a value of 0x80 or more would
    // overflow an int. Callers check that four bytes are there.
    return static_cast<uint32_t>(b[p] | b[p + 1] << 8 | b[p + 2] << 16 |
                                 static_cast<uint32_t>(b[p + 3]) << 24);
  };
  if (b.size() < 24 || std::memcmp(b.data(), "KYVSTRM1", 8) != 0) return stream;
  // Version 2 ends each frame with the CRC-32 of its bytes.
  const bool checksums = u32(8) >= 2;
  const uint32_t frames = u32(12);
  const uint32_t rateBits = u32(16);
  std::memcpy(&stream.frameRate, &rateBits, 4);
  stream.frameMode = u32(20);
  at = 24;
  for (uint32_t f = 0; f < frames; ++f) {
    if (at + 16 > b.size()) return stream;
    const size_t frameStart = at;
    const uint32_t channels = u32(at + 12);
    at += 16;
    std::vector<StreamChannel> frame;
    for (uint32_t c = 0; c < channels; ++c) {
      if (at + 16 > b.size()) return stream;
      StreamChannel ch;
      ch.id = u32(at);
      ch.width = static_cast<uint32_t>(b[at + 4] | b[at + 5] << 8);
      ch.height = static_cast<uint32_t>(b[at + 6] | b[at + 7] << 8);
      ch.format = u32(at + 8);
      const uint32_t length = u32(at + 12);
      at += 16;
      if (at + length > b.size()) return stream;
      ch.bytes.assign(b.begin() + static_cast<long>(at),
                      b.begin() + static_cast<long>(at + length));
      at += length;
      frame.push_back(std::move(ch));
    }
    if (checksums) {
      // The sum covers the frame from its header to the last pixel byte, without the four checksum
      // bytes themselves.
      if (at + 4 > b.size() ||
          u32(at) != testfiles::bitwiseCrc32(b.data() + frameStart, at - frameStart)) {
        return stream;
      }
      at += 4;
    }
    stream.frames.push_back(std::move(frame));
  }
  // Bytes left over after the last announced frame also make the file unread, though every frame
  // is in the result.
  stream.read = at == b.size();
  return stream;
}

}  // namespace tooltest
