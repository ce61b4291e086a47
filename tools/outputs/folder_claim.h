// A folder a grab writes into is claimed for the run: the hidden file
// .kyvant-files in it lists every file this tool has written there, and is
// locked by the system while the run lasts (the lock ends with the
// process, however it ends, so no stale lock is left behind). A second run
// into the folder finds the lock held and is refused; --force replaces only
// a file the list names, never one another program put there.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tool {

// The list's name inside a claimed folder.
inline constexpr char kFileListName[] = ".kyvant-files";

class FolderClaim {
 public:
  FolderClaim() = default;
  FolderClaim(const FolderClaim&) = delete;
  FolderClaim& operator=(const FolderClaim&) = delete;
  ~FolderClaim();

  // Opens (or makes) the folder's list and locks it; false with the reason
  // in *error, among them a folder in use by another run.
  bool claim(const std::string& folder, std::string* error);
  // Before files are put at these paths (in the claimed folder): false,
  // with the reason in *error, when one of them holds a file the list does
  // not name; otherwise their names are added to the list first, so a run
  // cut off after the rename still owns what it wrote.
  bool admit(const std::vector<std::string>& paths, std::string* error);
  // A run that made the folder and wrote nothing into it leaves nothing:
  // the list goes too, if it names no file.
  void abandon();

 private:
  std::mutex mutex_;
  std::set<std::string> names_;
  std::string folder_;
  int fd_ = -1;
};

}  // namespace tool
