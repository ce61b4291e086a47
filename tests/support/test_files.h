// Files and folders as the tests that run a program beside them use them:
// where the test program stands, a fresh folder for one test's outputs,
// what a folder holds, and a file's bytes as text. Paths are UTF-8, as in
// the tool; on Windows they reach the system through the wide API.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "wide_path.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace testfiles {

// The folder of the running test program, with its trailing separator:
// the programs it starts are built beside it.
inline std::string programFolder() {
#if defined(_WIN32)
  const std::string text = widepath::moduleFile(nullptr);
  return text.substr(0, text.find_last_of("\\/") + 1);
#else
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  std::string text(path, length > 0 ? static_cast<size_t>(length) : 0);
  return text.substr(0, text.find_last_of('/') + 1);
#endif
}

// The names in a folder, sorted; empty for a folder that is not there.
// On Windows through the system itself: the C runtime's folder listing
// stops at the classic path limit.
inline std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
#if defined(_WIN32)
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileW(widepath::forSystem(folder + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(widepath::toUtf8(name));
  } while (FindNextFileW(find, &found));
  FindClose(find);
#else
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
#endif
  std::sort(names.begin(), names.end());
  return names;
}

// Removes path and everything below it, links not followed.
inline void removeTree(const std::string& path) {
#if defined(_WIN32)
  const std::wstring wide = widepath::forSystem(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    for (const std::string& name : filesIn(path)) removeTree(path + "\\" + name);
    RemoveDirectoryW(wide.c_str());
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    RemoveDirectoryW(wide.c_str());
  } else {
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(wide.c_str());
  }
#else
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
#endif
}

// Makes the folder and its missing parents.
inline void makeFolders(const std::string& path) {
#if defined(_WIN32)
  for (size_t at = path.find_first_of("/\\", 1); at != std::string::npos;
       at = path.find_first_of("/\\", at + 1)) {
    CreateDirectoryW(widepath::forSystem(path.substr(0, at)).c_str(), nullptr);
  }
  CreateDirectoryW(widepath::forSystem(path).c_str(), nullptr);
#else
  std::error_code ignored;
  std::filesystem::create_directories(path, ignored);
#endif
}

// Copies a file over whatever is at `to`. On Windows through the system:
// the C++ library there takes any two files for the same one (it compares
// inode numbers, which Windows does not have) and refuses to overwrite.
inline bool copyFile(const std::string& from, const std::string& to) {
#if defined(_WIN32)
  return CopyFileW(widepath::forSystem(from).c_str(), widepath::forSystem(to).c_str(), FALSE) != 0;
#else
  std::error_code error;
  return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                    error);
#endif
}

// base/name, emptied of what an earlier run left there.
inline std::string freshFolderIn(const std::string& base, const std::string& name) {
  const std::string folder = base + "/" + name;
  removeTree(folder);
  makeFolders(folder);
  return folder;
}

inline std::string readText(const std::string& path) {
  std::ifstream in(widepath::fsPath(path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testfiles
