#include "open_page.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

// Needs windows.h before it.
#include <shellapi.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include "access.h"
#include "wide_path.h"

namespace view {

namespace {

constexpr const char* kPageName = "open.html";

// The address holds only digits, letters, dots, colons, brackets, '%',
// '/', '#' and '=' (see pageAddress), none of which HTML takes for markup;
// the page still writes it escaped, so that can never change.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string forwardingPage(const std::string& address) {
  const std::string a = escaped(address);
  return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
         "<meta name=\"referrer\" content=\"no-referrer\">\n"
         "<meta http-equiv=\"refresh\" content=\"0; url=" +
         a +
         "\">\n<title>kyvant view</title></head>\n"
         "<body><p>Opening <a href=\"" +
         a + "\">kyvant view</a>&hellip;</p></body></html>\n";
}

#if defined(_WIN32)

// A new folder below the user's own temporary folder (inside the profile,
// which other users cannot enter).
bool makeFolder(std::string* folder, std::string* error) {
  wchar_t base[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH) {
    *error = "no temporary folder";
    return false;
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::wstring name =
        std::wstring(base) + L"kyvant-view-" + widepath::toWide(randomToken().substr(0, 12));
    if (CreateDirectoryW(name.c_str(), nullptr)) {
      *folder = widepath::toUtf8(name);
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  *error = "cannot create a folder for the page (error " + std::to_string(GetLastError()) + ")";
  return false;
}

bool writePage(const std::string& file, const std::string& text, std::string* error) {
  HANDLE h = CreateFileW(widepath::forSystem(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = "cannot create " + file;
    return false;
  }
  DWORD written = 0;
  const bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size();
  CloseHandle(h);
  if (!ok) *error = "cannot write " + file;
  return ok;
}

bool startOpener(const std::string& file, std::string* error) {
  const HINSTANCE result = ShellExecuteW(nullptr, L"open", widepath::toWide(file).c_str(), nullptr,
                                         nullptr, SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(result) > 32) return true;
  *error = "the desktop could not open " + file;
  return false;
}

void removeFile(const std::string& path) {
  DeleteFileW(widepath::forSystem(path).c_str());
}
void removeFolder(const std::string& path) {
  RemoveDirectoryW(widepath::forSystem(path).c_str());
}

#else

// A new folder that only this user may enter (mkdtemp makes it 0700),
// below the user's runtime folder where there is one.
bool makeFolder(std::string* folder, std::string* error) {
  std::string base;
  for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(variable);
    struct stat st;
    if (value != nullptr && *value == '/' && stat(value, &st) == 0 && S_ISDIR(st.st_mode)) {
      base = value;
      break;
    }
  }
  if (base.empty()) base = "/tmp";
  std::vector<char> name(base.begin(), base.end());
  const char kTemplate[] = "/kyvant-view-XXXXXX";
  name.insert(name.end(), kTemplate, kTemplate + sizeof kTemplate);
  if (mkdtemp(name.data()) == nullptr) {
    *error = "cannot create a folder for the page in " + base + ": " + std::strerror(errno);
    return false;
  }
  *folder = name.data();
  return true;
}

bool writePage(const std::string& file, const std::string& text, std::string* error) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot create " + file + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = close(fd) == 0 && done == text.size();
  if (!ok) *error = "cannot write " + file;
  return ok;
}

// xdg-open with the file's path as its one argument, through the search
// path as a shell would find it but without a shell; its standard output
// goes nowhere, so the viewer's first line stays the address alone.
bool startOpener(const std::string& file, std::string* error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char program[] = "xdg-open";
  std::vector<char> path(file.begin(), file.end());
  path.push_back('\0');
  char* argv[] = {program, path.data(), nullptr};
  pid_t child = 0;
  const int failed = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    *error = std::string("cannot start xdg-open: ") + std::strerror(failed);
    return false;
  }
  // The opener may end at once or stay with the browser; either way it is
  // reaped, and the viewer never waits for it.
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

void removeFile(const std::string& path) {
  unlink(path.c_str());
}
void removeFolder(const std::string& path) {
  rmdir(path.c_str());
}

#endif

}  // namespace

bool openInBrowser(const std::string& address, OpenedPage* page, std::string* error) {
  if (!makeFolder(&page->folder, error)) {
    page->folder.clear();
    return false;
  }
  page->file = page->folder + "/" + kPageName;
  if (!writePage(page->file, forwardingPage(address), error) || !startOpener(page->file, error)) {
    removePage(page);
    return false;
  }
  return true;
}

void removePage(OpenedPage* page) {
  if (page->folder.empty()) return;
  removeFile(page->file);
  removeFolder(page->folder);
  page->folder.clear();
  page->file.clear();
}

}  // namespace view
