/*
 * Reserves an output folder for one run and keeps other files in it from being overwritten. A list
 * file in the folder serves both ends: the lock on it keeps a second run out, and its lines name
 * the files that earlier runs wrote. claim opens, locks and reads the list, admit checks each
 * batch of paths against it and appends the new names, and abandon removes a list that stayed
 * empty. The open descriptor holds the lock until abandon or the destructor closes it. A mutex
 * guards these three methods, so threads may share one claim.
 */
#include "folder_claim.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "output_file.h"
#include "wide_path.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace tool {

namespace {

// Starts with #, so claim skips it when it reads the names back.
constexpr char kHeader[] =
    "# files kyvant wrote in this folder; grab --force replaces only these\n";

// Splits at either kind of slash: "out/a.png" gives "a.png", and a path without one is returned
// whole.
std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Looks at the entry itself and does not follow a link, so a link whose target is gone still
// counts as present.
bool present(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(widepath::fsPath(path), ignored));
}

#if defined(_WIN32)
int openList(const std::string& path) {
  return _wopen(widepath::forSystem(path).c_str(), _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}
// One byte far beyond the list's end: the lock excludes other runs without
// keeping this one from reading and writing the list itself.
bool lockList(int fd) {
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFF0u;
  at.OffsetHigh = 0x7FFFFFFFu;
  return LockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd)),
                    LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}
// Tells a lock held elsewhere from other failures. It reads the last error, so it must be called
// directly after lockList.
bool lockHeld() {
  const DWORD code = GetLastError();
  return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING;
}
long long readAt(int fd, char* buffer, unsigned size) {
  return _read(fd, buffer, size);
}
long long writeAll(int fd, const char* data, size_t size) {
  return _write(fd, data, static_cast<unsigned>(size));
}
void closeList(int fd) {
  _close(fd);
}
bool regularAt(int fd) {
  struct _stat64 info {};
  return _fstat64(fd, &info) == 0 && (info.st_mode & _S_IFREG) != 0;
}
void toEnd(int fd) {
  _lseeki64(fd, 0, SEEK_END);
}
#else
// O_NONBLOCK keeps the open from waiting when the name belongs to a special file; regularAt then
// refuses that file.
int openList(const std::string& path) {
  // Never through a link: the list is the tool's own file in the folder.
  return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
}
bool lockList(int fd) {
  return flock(fd, LOCK_EX | LOCK_NB) == 0;
}
bool lockHeld() {
  return errno == EWOULDBLOCK;
}
long long readAt(int fd, char* buffer, unsigned size) {
  return ::read(fd, buffer, size);
}
// write may take fewer bytes than asked, so the loop goes on from where it stopped: 100 bytes of
// which 60 were taken leave 40 for the next call. An interrupted call is repeated.
long long writeAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t wrote = ::write(fd, data + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return -1;
    done += static_cast<size_t>(wrote);
  }
  return static_cast<long long>(done);
}
void closeList(int fd) {
  ::close(fd);
}
bool regularAt(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}
void toEnd(int fd) {
  lseek(fd, 0, SEEK_END);
}
#endif

}  // namespace

FolderClaim::~FolderClaim() {
  // Closing releases the lock.
  if (fd_ >= 0) closeList(fd_);
}

bool FolderClaim::claim(const std::string& folder, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string list = folder + "/" + kFileListName;
  const int fd = openList(list);
  if (fd < 0) {
    *error = "cannot claim the folder " + folder + ": " + list + ": " + systemReason(errno);
    return false;
  }
  // Tested on the open descriptor rather than the path, so the answer is about the very file that
  // is locked and read next.
  if (!regularAt(fd)) {
    closeList(fd);
    *error = "cannot claim the folder " + folder + ": " + list + " is not a regular file";
    return false;
  }
  if (!lockList(fd)) {
    // Both values are taken before closeList, which could overwrite the error they come from.
    const bool held = lockHeld();
    const int reason = errno;
    closeList(fd);
    *error = held ? folder + " is in use by another kyvant run (it holds the lock on " + list +
                        "); wait for that run to end, or give another --out"
                  : "cannot lock " + list + ": " + systemReason(reason);
    return false;
  }
  // Read after the lock is held, so no other run can be appending at the same time.
  std::string text;
  char buffer[65536];
  long long got = 0;
  while ((got = readAt(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(got));
  if (got < 0) {
    const int reason = errno;
    closeList(fd);
    *error = "cannot read " + list + ": " + systemReason(reason);
    return false;
  }
  names_.clear();
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    // A last line without a newline still counts: in "a.png\nb.ply" the second name runs to the
    // end at 11, and at becomes 12, which ends the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (!line.empty() && line[0] != '#') names_.insert(line);
    at = end + 1;
  }
  // Written when the list is empty, so a folder claimed again does not collect headers. sizeof
  // counts the closing null, hence the 1 taken off.
  if (text.empty() && writeAll(fd, kHeader, sizeof kHeader - 1) < 0) {
    const int reason = errno;
    closeList(fd);
    *error = "cannot write " + list + ": " + systemReason(reason);
    return false;
  }
  toEnd(fd);
  folder_ = folder;
  // Set last: admit and abandon take a descriptor of 0 or more as a claimed folder.
  fd_ = fd;
  return true;
}

void FolderClaim::abandon() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Names in the list mean that it is still needed for a later --force, so it stays, and so does
  // the lock.
  if (fd_ < 0 || !names_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(widepath::fsPath(folder_ + "/" + kFileListName), ignored);
  closeList(fd_);
  fd_ = -1;
}

// All or nothing: one refused path returns before the list or names_ has changed. A path passes if
// its name is listed or nothing exists there yet.
bool FolderClaim::admit(const std::vector<std::string>& paths, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0) return true;  // no folder claimed: nothing to hold files to
  std::string added;
  for (const std::string& path : paths) {
    const std::string name = baseName(path);
    if (names_.count(name) != 0) continue;
    if (present(path)) {
      *error = path + " was not written by kyvant (" + folder_ + "/" + kFileListName +
               " does not list it); it is not replaced";
      return false;
    }
    added += name + "\n";
  }
  if (added.empty()) return true;
  if (writeAll(fd_, added.data(), added.size()) < 0) {
    *error = "cannot write " + folder_ + "/" + kFileListName + ": " + systemReason(errno);
    return false;
  }
  // Remembered after the list has been written, so names_ does not get ahead of the file when that
  // write fails.
  for (const std::string& path : paths) names_.insert(baseName(path));
  return true;
}

}  // namespace tool
