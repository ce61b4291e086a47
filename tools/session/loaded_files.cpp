#include "loaded_files.h"

#if defined(_WIN32)
#include <windows.h>

#include "wide_path.h"
#else
#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#endif

namespace tool {

#if defined(_WIN32)

std::string loadedFileOf(void* library) {
  return library == nullptr ? "" : widepath::moduleFile(library);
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
