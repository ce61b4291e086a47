// Loading an interface module by name, as the host does when a program
// opens a device of that interface: find the library, look up FGInit and
// hand it a fresh class record.
#include <algorithm>
#include <cstdint>
#include <cstdio>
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
#if defined(_WIN32)
  // Backslashes throughout, as Windows shows a path.
  for (std::string& path : paths) std::replace(path.begin(), path.end(), '/', '\\');
#endif
  return paths;
}

#if defined(_WIN32)
bool fileThere(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(widepath::forSystem(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

uint32_t read32(const std::vector<uint8_t>& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

uint16_t read16(const std::vector<uint8_t>& b, size_t at) {
  return at + 2 > b.size() ? 0 : static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// What a DLL file is built for and which DLLs it needs, from its headers
// and import table; machine 0 when it is not a readable PE file.
struct PeFile {
  uint16_t machine = 0;
  std::vector<std::string> imports;
};

PeFile readPe(const std::string& path) {
  PeFile pe;
  std::FILE* file = widepath::openFile(path, "rb");
  if (file == nullptr) return pe;
  std::vector<uint8_t> b;
  uint8_t chunk[65536];
  for (size_t got;
       (got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && b.size() < (64u << 20);) {
    b.insert(b.end(), chunk, chunk + got);
  }
  std::fclose(file);
  const size_t nt = read32(b, 0x3C);
  if (read16(b, 0) != 0x5A4D || read32(b, nt) != 0x00004550) return pe;
  pe.machine = read16(b, nt + 4);
  const size_t sections = read16(b, nt + 6);
  const size_t optional = nt + 24;
  const size_t optionalSize = read16(b, nt + 20);
  const uint16_t magic = read16(b, optional);
  const size_t directories = optional + (magic == 0x20B ? 112 : 96);
  const uint32_t importRva = read32(b, directories + 8);
  const size_t table = optional + optionalSize;
  const auto offsetOf = [&](uint32_t rva) -> size_t {
    for (size_t s = 0; s < sections; ++s) {
      const size_t at = table + 40 * s;
      const uint32_t start = read32(b, at + 12), size = read32(b, at + 16);
      if (rva >= start && rva < start + size) return read32(b, at + 20) + (rva - start);
    }
    return 0;
  };
  if (importRva == 0) return pe;
  for (size_t d = offsetOf(importRva); d != 0 && d + 20 <= b.size(); d += 20) {
    const uint32_t nameRva = read32(b, d + 12);
    if (nameRva == 0) break;
    const size_t name = offsetOf(nameRva);
    if (name == 0) break;
    const size_t end = std::find(b.begin() + static_cast<long>(name), b.end(), 0) - b.begin();
    pe.imports.emplace_back(b.begin() + static_cast<long>(name),
                            b.begin() + static_cast<long>(end));
  }
  return pe;
}

// Where the system finds a DLL by its name, as it looks for the DLLs a
// module needs: beside the program, in the system folders, on PATH.
std::string foundDll(const std::string& name) {
  wchar_t found[32768];
  const DWORD length =
      SearchPathW(nullptr, widepath::toWide(name).c_str(), nullptr, 32768, found, nullptr);
  return length == 0 || length >= 32768 ? "" : widepath::toUtf8(std::wstring(found, length));
}

const char* machineName(uint16_t machine) {
  switch (machine) {
    case 0x8664:
      return "64-bit (x64)";
    case 0x014C:
      return "32-bit (x86)";
    case 0xAA64:
      return "ARM64";
    default:
      return "not a Windows DLL";
  }
}

// Why a module file that is there did not load: the file itself, or the
// first library it needs that is missing or built for another machine.
std::string whatIsWrong(const std::string& path) {
  const PeFile pe = readPe(path);
  if (pe.machine != 0x8664) {
    return std::string("it is ") + machineName(pe.machine) + ", this program is 64-bit (x64)";
  }
  for (const std::string& name : pe.imports) {
    // The API sets are names the system resolves itself, not files.
    if (name.rfind("api-ms-", 0) == 0 || name.rfind("ext-ms-", 0) == 0) continue;
    const std::string where = foundDll(name);
    if (where.empty()) {
      return "it needs " + name +
             ", which is nowhere the system looks (beside the program, the system folders, PATH)";
    }
    const uint16_t machine = readPe(where).machine;
    if (machine != 0x8664) {
      return "it needs " + name + ", and the one found, " + where + ", is " + machineName(machine);
    }
  }
  return "";
}

void* openLibrary(const std::string& path, std::string* reason) {
  HMODULE library = LoadLibraryW(widepath::forSystem(path).c_str());
  if (library != nullptr) return reinterpret_cast<void*>(library);
  const DWORD code = GetLastError();
  const bool named = hasPathSeparator(path);
  if (named && !fileThere(path)) {
    *reason = "no such file";
    return nullptr;
  }
  std::string text = widepath::systemMessage(code);
  // "%1 is not a valid Win32 application"
  const size_t insert = text.find("%1");
  if (insert != std::string::npos) text.replace(insert, 2, "it");
  *reason = text + " (error " + std::to_string(code) + ")";
  const std::string file = named ? path : foundDll(path);
  if (!named && file.empty() && code == ERROR_MOD_NOT_FOUND) {
    *reason = "not found where the system looks (beside the program, the system folders, PATH)";
    return nullptr;
  }
  if (!file.empty()) {
    const std::string wrong = whatIsWrong(file);
    if (!wrong.empty()) *reason += ": " + wrong;
  }
  return nullptr;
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
