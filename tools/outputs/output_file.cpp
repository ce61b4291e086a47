#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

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
  wchar_t text[512] = {0};
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, 512, nullptr);
  std::string reason = widepath::toUtf8(std::wstring(text, length));
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason.empty() ? "system error " + std::to_string(code) : reason;
}
#endif

// Moves the temporary to its name; false with *taken when the name was
// taken, else with *reason.
bool moveIntoPlace(const std::string& from, const std::string& to, bool replace, bool* taken,
                   std::string* reason) {
  *taken = false;
#if defined(_WIN32)
  if (MoveFileExW(widepath::forSystem(from).c_str(), widepath::forSystem(to).c_str(),
                  replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    return true;
  }
  const DWORD code = GetLastError();
  *taken = !replace && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS);
  *reason = windowsReason(code);
  return false;
#else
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
               std::string* error) {
  if (existing == Existing::kReplaceRegularFile && kindAt(path) == Kind::kOther) {
    removeFile(temporary);
    *error = path + " is not a regular file (a folder, a link or a device); it is not replaced";
    return false;
  }
  bool taken = false;
  std::string reason;
  if (moveIntoPlace(temporary, path, existing == Existing::kReplaceRegularFile, &taken, &reason)) {
    return true;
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

bool outputPossible(const std::string& path, Existing existing, std::string* error) {
  if (!folderExists(folderOf(path))) {
    *error = "cannot create " + path + ": the folder " + folderOf(path) + " does not exist";
    return false;
  }
  const Kind kind = kindAt(path);
  if (kind == Kind::kNone) return true;
  if (existing == Existing::kRefuse) {
    *error = path + " exists already";
    return false;
  }
  if (kind != Kind::kRegular) {
    *error = path + " is not a regular file (a folder, a link or a device); it is not replaced";
    return false;
  }
  return true;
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
  if (!placeFile(temporary, path_, existing_, &error)) return fail(error);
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

bool createFolder(const std::string& path, bool mayExist, bool* created, std::string* error) {
  *created = false;
#if defined(_WIN32)
  const int made = _wmkdir(widepath::forSystem(path).c_str());
#else
  const int made = mkdir(path.c_str(), 0777);
#endif
  if (made == 0) {
    *created = true;
    return true;
  }
  const int reason = errno;
  if (reason == EEXIST) {
    if (mayExist && folderExists(path)) return true;
    *error = path + " exists already";
    return false;
  }
  *error = "cannot create the folder " + path + ": " + createReason(path, reason);
  return false;
}

void removeEmptyFolder(const std::string& path) {
#if defined(_WIN32)
  _wrmdir(widepath::forSystem(path).c_str());
#else
  rmdir(path.c_str());
#endif
}

std::string defaultNameStem() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char name[64];
  std::strftime(name, sizeof name, "kyvant-%Y%m%d-%H%M%S", &local);
  return name;
}

}  // namespace tool
