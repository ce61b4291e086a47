#include "wide_path.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace widepath {

#if defined(_WIN32)

namespace {

// CreateDirectoryW's limit is the lower one: a folder must leave room for
// an 8.3 file name below it.
constexpr size_t kClassicLimit = MAX_PATH - 12;

bool startsWith(const std::wstring& text, const wchar_t* head) {
  return text.rfind(head, 0) == 0;
}

}  // namespace

std::wstring toWide(const std::string& utf8) {
  // The conversion call reports an error for a length of zero, so empty text is answered here.
  // Passing the explicit size keeps a terminator out of the count.
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string toUtf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::wstring forSystem(const std::string& utf8) {
  std::wstring wide = toWide(utf8);
  // MAX_PATH is 260, so the limit is 248: 247 UTF-16 units pass unchanged, 248 go on to be
  // rewritten.
  if (wide.size() < kClassicLimit || startsWith(wide, L"\\\\?\\") || startsWith(wide, L"\\\\.\\")) {
    return wide;
  }
  // The \\?\ form is taken literally: no relative parts, no forward
  // slashes. The full path resolves both first.
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  // The sizing call counts the terminating null, the filling call does not, so a complete result
  // is shorter than needed.
  if (length == 0 || length >= needed) return wide;
  full.resize(length);
  if (startsWith(full, L"\\\\?\\") || startsWith(full, L"\\\\.\\")) return full;
  // A share drops its two leading backslashes: \\server\share becomes \\?\UNC\server\share.
  if (startsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string moduleFile(void* module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(module), path.data(),
                                            static_cast<DWORD>(path.size()));
    if (length == 0) return "";
    // A cut name returns the full buffer size, so only a smaller length proves that it fitted.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    // Cut to fit: a larger buffer until the whole name fits.
    path.resize(path.size() * 2);
  }
  // A name the loader was given in the \\?\ form is shown plain.
  if (startsWith(path, L"\\\\?\\UNC\\")) path = L"\\\\" + path.substr(8);
  if (startsWith(path, L"\\\\?\\")) path = path.substr(4);
  return toUtf8(path);
}

std::string systemMessage(unsigned long code) {
  wchar_t text[512] = {0};
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, 512, nullptr);
  // On failure length is 0, which leaves the message empty and selects the numbered fallback
  // below.
  std::string message = toUtf8(std::wstring(text, length));
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "system error " + std::to_string(code) : message;
}

std::FILE* openFile(const std::string& path, const char* mode) {
  return _wfopen(forSystem(path).c_str(), toWide(mode).c_str());
}

std::filesystem::path fsPath(const std::string& path) {
  return std::filesystem::path(forSystem(path));
}

std::string textOf(const std::filesystem::path& path) {
  return toUtf8(path.native());
}

std::string parentOf(const std::string& path) {
  return textOf(std::filesystem::path(toWide(path)).parent_path());
}

#else

std::FILE* openFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

std::filesystem::path fsPath(const std::string& path) {
  return std::filesystem::path(path);
}

std::string textOf(const std::filesystem::path& path) {
  return path.string();
}

std::string parentOf(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

#endif

}  // namespace widepath
