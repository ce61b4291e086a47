#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "folder_claim.h"
#include "session/local_time.h"
#include "wide_path.h"

#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tool {

namespace {

std::string folderOf(const std::string& path) {
  const std::string parent = widepath::parentOf(path);
  return parent.empty() ? "." : parent;
}

enum class Kind { kNone, kRegular, kOther };

// What is at path, links not followed: a link is not a regular file.
Kind kindAt(const std::string& path) {
#if defined(_WIN32)
  const DWORD attributes = GetFileAttributesW(widepath::forSystem(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Kind::kNone;
  const DWORD notPlain =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  return (attributes & notPlain) != 0 ? Kind::kOther : Kind::kRegular;
#else
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT ? Kind::kNone : Kind::kOther;
  return S_ISREG(info.st_mode) ? Kind::kRegular : Kind::kOther;
#endif
}

// Windows gives these names to devices in every folder (NUL, CON,
// COM1 ...), whatever follows a dot; a path of the \\.\ form names one
// too. Written to, they swallow or misdirect a whole run.
bool deviceName(const std::string& path) {
#if defined(_WIN32)
  if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) return true;
  const size_t slash = path.find_last_of("/\\:");
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* device : kDevices) {
    if (name == device) return true;
  }
  return name.size() == 4 && (name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0) &&
         name[3] >= '1' && name[3] <= '9';
#else
  (void)path;
  return false;
#endif
}

bool folderExists(const std::string& folder) {
  std::error_code ignored;
  return std::filesystem::is_directory(widepath::fsPath(folder), ignored);
}

// Why path cannot be created, for an errno from the attempt.
std::string createReason(const std::string& path, int error) {
  if (error == ENOENT && !folderExists(folderOf(path))) {
    return "the folder " + folderOf(path) + " does not exist";
  }
  return systemReason(error);
}

int openExclusive(const std::string& path) {
#if defined(_WIN32)
  return _wopen(widepath::forSystem(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                _S_IREAD | _S_IWRITE);
#else
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
}

void removeFile(const std::string& path) {
#if defined(_WIN32)
  _wunlink(widepath::forSystem(path).c_str());
#else
  unlink(path.c_str());
#endif
}

#if defined(_WIN32)
std::string windowsReason(DWORD code) {
  return widepath::systemMessage(code);
}
#endif

#if defined(_WIN32)
// A program that opened the file without letting others delete it (a
// viewer, a virus scanner, the indexer) holds it: it can be neither
// replaced nor removed until that program lets go.
bool heldOpen(const std::string& path) {
  const HANDLE file =
      CreateFileW(widepath::forSystem(path).c_str(), DELETE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

// How long a rename waits for a program that holds its target: scanners
// and the indexer let go within a second or two.
constexpr DWORD kHeldWaitMs = 3000;
#endif

// Moves the temporary to its name; false with *taken when the name was
// taken, *held when another program holds the file it would replace, else
// with *reason. A held file is tried again for a short while first.
bool moveIntoPlace(const std::string& from, const std::string& to, bool replace, bool* taken,
                   bool* held, std::string* reason) {
  *taken = false;
  *held = false;
#if defined(_WIN32)
  const std::wstring source = widepath::forSystem(from), target = widepath::forSystem(to);
  const DWORD start = GetTickCount();
  DWORD pause = 10;
  bool said = false;
  for (;;) {
    if (MoveFileExW(source.c_str(), target.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
      return true;
    }
    const DWORD code = GetLastError();
    *taken = !replace && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS);
    *reason = windowsReason(code);
    *held = replace &&
            (code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ||
             code == ERROR_LOCK_VIOLATION) &&
            heldOpen(to);
    if (!*held || GetTickCount() - start >= kHeldWaitMs) return false;
    if (!said) {
      std::fprintf(stderr, "kyvant: note: %s is held by another program; trying again for %lu s\n",
                   to.c_str(), static_cast<unsigned long>(kHeldWaitMs / 1000));
      said = true;
    }
    Sleep(pause);
    pause = pause < 200 ? pause * 2 : 250;
  }
#else
  (void)held;
  if (replace) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    *reason = systemReason(errno);
    return false;
  }
  // A hard link never replaces what is there; the temporary then goes.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return true;
  }
  const int error = errno;
  if (error == EEXIST) {
    *taken = true;
    *reason = systemReason(error);
    return false;
  }
  // A file system without hard links: the name is checked, then renamed.
  if (kindAt(to) != Kind::kNone) {
    *taken = true;
    *reason = systemReason(EEXIST);
    return false;
  }
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  *reason = systemReason(errno);
  return false;
#endif
}

// A visible name beside path for a file that cannot take path itself:
// NAME-new.EXT, or NAME-new-2.EXT and on where that is taken.
bool keepBeside(const std::string& temporary, const std::string& path, std::string* kept) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = hasExtension ? path.substr(0, dot) : path;
  const std::string extension = hasExtension ? path.substr(dot) : "";
  for (int n = 1; n < 100; ++n) {
    const std::string candidate =
        stem + "-new" + (n > 1 ? "-" + std::to_string(n) : std::string()) + extension;
    bool taken = false, held = false;
    std::string reason;
    if (moveIntoPlace(temporary, candidate, false, &taken, &held, &reason)) {
      *kept = candidate;
      return true;
    }
    if (!taken) return false;
  }
  return false;
}

}  // namespace

std::string systemReason(int error) {
  return std::strerror(error);
}

std::string temporaryName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t at = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, at) + "." + path.substr(at) + ".part";
}

bool placeFile(const std::string& temporary, const std::string& path, Existing existing,
               std::string* error, std::string* keptAs) {
  if (existing == Existing::kReplaceRegularFile && kindAt(path) == Kind::kOther) {
    removeFile(temporary);
    *error = path + " is not a regular file (a folder, a link or a device); it is not replaced";
    return false;
  }
  bool taken = false, held = false;
  std::string reason;
  if (moveIntoPlace(temporary, path, existing == Existing::kReplaceRegularFile, &taken, &held,
                    &reason)) {
    return true;
  }
  if (held && keptAs != nullptr) {
    // The old file stays where the other program holds it; the new one is
    // kept whole beside it, under a name a reader of the folder sees.
    std::string kept;
    if (keepBeside(temporary, path, &kept)) {
      *keptAs = kept;
      *error = "cannot replace " + path + ": it is held by another program (" + reason +
               "); the new file is kept whole as " + kept;
      return false;
    }
  }
  if (held) {
    removeFile(temporary);
    *error = "cannot replace " + path + ": it is held by another program (" + reason + ")";
    return false;
  }
  if (taken) {
    // Another program made the name meanwhile: its file stays, and what
    // was written here is kept under the temporary name.
    *error =
        path + " was made by another program meanwhile; what was written is kept as " + temporary;
    return false;
  }
  removeFile(temporary);
  *error = "cannot rename " + temporary + " to " + path + ": " + reason;
  return false;
}

bool heldByAnotherProgram(const std::string& path) {
#if defined(_WIN32)
  return kindAt(path) == Kind::kRegular && heldOpen(path);
#else
  (void)path;
  return false;
#endif
}

std::string heldFileIn(const std::string& folder) {
#if defined(_WIN32)
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileW(widepath::forSystem(folder + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return "";
  std::string held;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::string name = widepath::toUtf8(found.cFileName);
    // Another tool's temporary, open while it writes: never replaced (this
    // run is refused at it as at any output another program writes).
    if (name.size() > 6 && name[0] == '.' && name.compare(name.size() - 5, 5, ".part") == 0) {
      continue;
    }
    // The folder's list is held open by this run's own claim.
    if (name == kFileListName) continue;
    const std::string path = folder + "/" + name;
    if (heldOpen(path)) held = path;
  } while (held.empty() && FindNextFileW(find, &found));
  FindClose(find);
  return held;
#else
  (void)folder;
  return "";
#endif
}

Blocked outputBlocked(const std::string& path, Existing existing, std::string* error) {
  if (deviceName(path)) {
    *error = path + " names a device (like NUL or CON), not a file; give a file name";
    return Blocked::kOther;
  }
  std::error_code code;
  if (!std::filesystem::is_directory(widepath::fsPath(folderOf(path)), code)) {
    // A folder that cannot be searched is not a missing one: the system's
    // reason ("Permission denied") says what to change.
    const bool missing = !code || code == std::errc::no_such_file_or_directory;
    *error = "cannot create " + path + ": the folder " + folderOf(path) +
             (missing ? " does not exist" : ": " + code.message());
    return Blocked::kOther;
  }
#if !defined(_WIN32)
  // Nor is a name that cannot be looked at one that is taken.
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 && errno != ENOENT) {
    *error = "cannot create " + path + ": " + systemReason(errno);
    return Blocked::kOther;
  }
#endif
  const Kind kind = kindAt(path);
  if (kind == Kind::kNone) return Blocked::kNone;
  if (existing == Existing::kRefuse) {
    *error = path + " exists already";
    return Blocked::kTaken;
  }
  if (kind != Kind::kRegular) {
    *error = path + " is not a regular file (a folder, a link or a device); it is not replaced";
    return Blocked::kOther;
  }
  return Blocked::kNone;
}

bool outputPossible(const std::string& path, Existing existing, std::string* error) {
  return outputBlocked(path, existing, error) == Blocked::kNone;
}

OutputFile::~OutputFile() {
  drop();
}

bool OutputFile::fail(const std::string& text) {
  if (error_.empty()) error_ = text;
  return false;
}

bool OutputFile::create(const std::string& path, Existing existing) {
  drop();
  path_ = path;
  existing_ = existing;
  error_.clear();
  keptAs_.clear();
  writeError_ = 0;
  std::string reason;
  if (!outputPossible(path, existing, &reason)) return fail(reason);
  const std::string temporary = temporaryName(path);
  const int fd = openExclusive(temporary);
  if (fd < 0) {
    const int error = errno;
    if (error == EEXIST) {
      return fail("cannot create " + path + ": " + temporary +
                  " exists, so another program is writing it (or one was stopped before it "
                  "finished: remove " +
                  temporary + " if none runs)");
    }
    return fail("cannot create " + temporary + ": " + createReason(temporary, error));
  }
  temporary_ = temporary;
#if defined(_WIN32)
  file_ = _fdopen(fd, "wb");
#else
  file_ = fdopen(fd, "wb");
#endif
  if (file_ == nullptr) {
    const int error = errno;
#if defined(_WIN32)
    _close(fd);
#else
    ::close(fd);
#endif
    drop();
    return fail("cannot write " + path + ": " + systemReason(error));
  }
  return true;
}

bool OutputFile::write(const void* data, size_t bytes) {
  if (file_ == nullptr || writeError_ != 0) return false;
  errno = 0;
  if (bytes == 0 || std::fwrite(data, 1, bytes, file_) == bytes) return true;
  writeError_ = errno != 0 ? errno : EIO;
  return false;
}

std::string OutputFile::failure() {
  std::string text = error_;
  if (text.empty() && writeError_ == 0 && file_ != nullptr && std::ferror(file_) != 0) {
    writeError_ = errno != 0 ? errno : EIO;
  }
  if (text.empty() && writeError_ != 0)
    text = "cannot write " + path_ + ": " + systemReason(writeError_);
  if (text.empty()) text = "cannot write " + path_;
  drop();
  return text;
}

bool OutputFile::close() {
  if (file_ == nullptr) {
    return fail("cannot write " + path_ + ": it was not created");
  }
  errno = 0;
  int error = writeError_;
  const bool flushed = std::fflush(file_) == 0;
  if (error == 0 && (!flushed || std::ferror(file_) != 0)) error = errno != 0 ? errno : EIO;
  errno = 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (error == 0 && !closed) error = errno != 0 ? errno : EIO;
  if (error != 0) {
    drop();
    return fail("cannot write " + path_ + ": " + systemReason(error));
  }
  return true;
}

void OutputFile::release() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  temporary_.clear();
}

bool OutputFile::commit() {
  if (!close()) return false;
  std::string error;
  const std::string temporary = temporary_;
  temporary_.clear();  // placeFile removes or keeps it
  if (!placeFile(temporary, path_, existing_, &error, &keptAs_)) return fail(error);
  return true;
}

void OutputFile::drop() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  // Only the temporary this object created exclusively is ever removed.
  if (!temporary_.empty()) removeFile(temporary_);
  temporary_.clear();
}

Blocked createFolder(const std::string& path, bool mayExist, bool* created, std::string* error) {
  *created = false;
#if defined(_WIN32)
  const int made = _wmkdir(widepath::forSystem(path).c_str());
#else
  const int made = mkdir(path.c_str(), 0777);
#endif
  if (made == 0) {
    *created = true;
    return Blocked::kNone;
  }
  const int reason = errno;
  if (reason == EEXIST) {
    if (mayExist && folderExists(path)) return Blocked::kNone;
    *error = path + " exists already";
    return Blocked::kTaken;
  }
  *error = "cannot create the folder " + path + ": " + createReason(path, reason);
  return Blocked::kOther;
}

void removeEmptyFolder(const std::string& path) {
#if defined(_WIN32)
  _wrmdir(widepath::forSystem(path).c_str());
#else
  rmdir(path.c_str());
#endif
}

std::string defaultNameStem() {
  const std::tm local = localTimeNow();
  char name[64];
  std::strftime(name, sizeof name, "kyvant-%Y%m%d-%H%M%S", &local);
  return name;
}

}  // namespace tool
