#include "loaded_files.h"

#if defined(_WIN32)
#include <windows.h>

#include <vector>
#else
#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#endif

namespace tool {

#if defined(_WIN32)

namespace {

std::string utf8(const std::wstring& wide) {
  if (wide.empty()) return "";
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return "";
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], bytes,
                      nullptr, nullptr);
  return text;
}

}  // namespace

std::string loadedFileOf(void* library) {
  if (library == nullptr) return "";
  // Long paths: the buffer grows until the whole name fits.
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(library), path.data(),
                                            static_cast<DWORD>(path.size()));
    if (length == 0) return "";
    if (length < path.size()) return utf8(std::wstring(path.data(), length));
    if (path.size() >= 32768) return "";
    path.resize(path.size() * 2);
  }
}

std::string deviceLibraryFile() {
  return loadedFileOf(reinterpret_cast<void*>(GetModuleHandleW(L"Kyvant.dll")));
}

#else

std::string loadedFileOf(void* library) {
  if (library == nullptr) return "";
  link_map* map = nullptr;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
    return "";
  }
  // The name as the loader found it may run through "bin/../lib".
  std::error_code error;
  const std::filesystem::path file = std::filesystem::weakly_canonical(map->l_name, error);
  return error ? std::string(map->l_name) : file.string();
}

std::string deviceLibraryFile() {
  // Only the copy already loaded: asking brings no library in.
  void* library = dlopen("libKyvant.so", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return "";
  const std::string file = loadedFileOf(library);
  dlclose(library);  // the reference NOLOAD took
  return file;
}

#endif

}  // namespace tool
