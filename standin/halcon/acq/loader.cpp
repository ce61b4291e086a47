// Loading an interface module by name, as the host does when a program
// opens a device of that interface: find the library, look up FGInit and
// hand it a fresh class record.
#include <cstring>
#include <string>
#include <vector>

#include "acq_host.h"
#include "wide_path.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace acq {

namespace {

// Marker the host's character fields carry before FGInit, so a test can see
// exactly which bytes the module wrote.
constexpr unsigned char kMarkerByte = 0x5A;
// The host's procedure handle is opaque to the module; any distinct address
// serves.
char procToken;

#if defined(_WIN32)
constexpr char kPrefix[] = "";
constexpr char kSuffix[] = ".dll";
#else
constexpr char kPrefix[] = "lib";
constexpr char kSuffix[] = ".so";
#endif

bool hasPathSeparator(const std::string& name) {
  return name.find('/') != std::string::npos || name.find('\\') != std::string::npos;
}

bool endsWith(const std::string& text, const char* tail) {
  const size_t length = std::strlen(tail);
  return text.size() >= length && text.compare(text.size() - length, length, tail) == 0;
}

// The folder of the running program, with its trailing separator; "" when
// the system does not say.
std::string programFolder() {
#if defined(_WIN32)
  const std::string folder = widepath::moduleFile(nullptr);
  const size_t slash = folder.find_last_of("\\/");
#else
  std::vector<char> path(4096);
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return "";
  std::string folder(path.data(), static_cast<size_t>(length));
  const size_t slash = folder.find_last_of('/');
#endif
  return slash == std::string::npos ? "" : folder.substr(0, slash + 1);
}

// Where a module name is tried, in order: beside the program, in ../lib
// beside it, in the interface folder of an installed or unpacked release
// as seen from the program's folder, then by plain file name through the
// system's own search.
std::vector<std::string> candidates(const std::string& name) {
  if (hasPathSeparator(name)) return {name};
  const std::string file = endsWith(name, kSuffix) ? name : kPrefix + name + kSuffix;
  std::vector<std::string> paths;
  const std::string folder = programFolder();
  if (!folder.empty()) {
    paths.push_back(folder + file);
    paths.push_back(folder + ".." + folder.back() + "lib" + folder.back() + file);
#if defined(HACQ_INSTALLED_INTERFACE_DIR)
    paths.push_back(folder + HACQ_INSTALLED_INTERFACE_DIR + folder.back() + file);
#endif
  }
  paths.push_back(file);
  return paths;
}

#if defined(_WIN32)
void* openLibrary(const std::string& path, std::string* reason) {
  HMODULE library = LoadLibraryW(widepath::forSystem(path).c_str());
  if (library == nullptr) *reason = "error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(library);
}

bool closeLibrary(void* library) {
  return FreeLibrary(static_cast<HMODULE>(library)) != 0;
}

FGInitFn findEntry(void* library) {
  FARPROC entry = GetProcAddress(static_cast<HMODULE>(library), "FGInit");
  FGInitFn init = nullptr;
  static_assert(sizeof init == sizeof entry, "function pointers alike");
  std::memcpy(&init, &entry, sizeof init);
  return init;
}
#else
void* openLibrary(const std::string& path, std::string* reason) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* text = dlerror();
    *reason = text != nullptr ? text : "unknown reason";
  }
  return library;
}

bool closeLibrary(void* library) {
  return dlclose(library) == 0;
}

FGInitFn findEntry(void* library) {
  void* entry = dlsym(library, "FGInit");
  FGInitFn init = nullptr;
  static_assert(sizeof init == sizeof entry, "function pointers alike");
  std::memcpy(&init, &entry, sizeof init);
  return init;
}
#endif

ClassRecord* newClassRecord() {
  auto* record = new ClassRecord{};
  std::memset(record->name, kMarkerByte, sizeof record->name);
  std::memset(record->defaultText1, kMarkerByte, sizeof record->defaultText1);
  std::memset(record->defaultText2, kMarkerByte, sizeof record->defaultText2);
  std::memset(record->defaultText3, kMarkerByte, sizeof record->defaultText3);
  return record;
}

void setError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

}  // namespace

Module* loadModule(const char* name, std::string* error) {
  if (name == nullptr || *name == '\0') {
    setError(error, "no module name");
    return nullptr;
  }
  void* library = nullptr;
  std::string reasons;
  for (const std::string& path : candidates(name)) {
    std::string reason;
    library = openLibrary(path, &reason);
    if (library != nullptr) break;
    reasons += "\n  " + path + ": " + reason;
  }
  if (library == nullptr) {
    setError(error, std::string("cannot load module ") + name + ":" + reasons);
    return nullptr;
  }
  const FGInitFn init = findEntry(library);
  if (init == nullptr) {
    setError(error, std::string("module ") + name + " has no FGInit");
    return nullptr;
  }
  Module* module = attachModule(init);
  module->library = library;
  return module;
}

Module* attachModule(FGInitFn init) {
  if (init == nullptr) return nullptr;
  auto* module = new Module;
  module->record = newClassRecord();
  module->proc = &procToken;
  module->initResult = init(module->proc, module->record);
  return module;
}

void unloadModule(Module* module) {
  if (module == nullptr) return;
  // The library stays loaded: the device library's threads may still run
  // code of it. A later load of the same name finds it and calls FGInit
  // again.
  delete module->record;
  delete module;
}

bool freeModule(Module* module) {
  if (module == nullptr) return true;
  void* library = module->library;
  unloadModule(module);
  return closeLibrary(library);
}

}  // namespace acq
