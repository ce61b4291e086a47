/*
 * Searches for a free name below a parent by counting up from the plain one, once for folders and
 * once for output files. A call takes its stem a single time, so its tries differ in the number
 * alone. A name that turns out to exist leads to the next number; another failure ends the search.
 */
#include "new_files.h"

#include <filesystem>

#include "wide_path.h"

namespace view {

namespace {

// The number goes before the suffix: n = 1 gives stem + suffix, n = 2 gives stem + "-2" + suffix.
std::string candidate(const std::string& parent, const std::string& base, int n,
                      const std::string& suffix) {
  return parent + "/" + base + (n > 1 ? "-" + std::to_string(n) : std::string()) + suffix;
}

constexpr int kMostTries = 1000;

}  // namespace

std::string newFolder(const std::string& parent, std::string* error) {
  const std::string base = tool::defaultNameStem();
  for (int n = 1; n <= kMostTries; ++n) {
    const std::string path = candidate(parent, base, n, "");
    std::error_code code;
    if (std::filesystem::exists(widepath::fsPath(path), code)) continue;
    bool created = false;
    if (tool::createFolder(path, false, &created, error) == tool::Blocked::kNone) return path;
    // Taken between the look and the creation: the next name.
    if (!std::filesystem::exists(widepath::fsPath(path), code)) return {};
  }
  *error = "no free name for a new folder in " + parent;
  return {};
}

bool newOutput(const std::string& parent, const std::string& suffix, tool::OutputFile* file,
               std::string* error) {
  const std::string base = tool::defaultNameStem();
  for (int n = 1; n <= kMostTries; ++n) {
    const std::string path = candidate(parent, base, n, suffix);
    std::string reason;
    if (!tool::outputPossible(path, tool::Existing::kRefuse, &reason)) {
      std::error_code code;
      if (std::filesystem::exists(widepath::fsPath(path), code)) continue;
      *error = reason;
      return false;
    }
    if (file->create(path, tool::Existing::kRefuse)) return true;
    std::error_code code;
    // If the final or the temporary name exists now, the failure counts as a lost race and the
    // next number is tried. With neither there, another number would not help, so the reason is
    // handed back.
    if (!std::filesystem::exists(widepath::fsPath(path), code) &&
        !std::filesystem::exists(widepath::fsPath(tool::temporaryName(path)), code)) {
      *error = file->error();
      return false;
    }
  }
  *error = "no free name for a new file in " + parent;
  return false;
}

}  // namespace view
