// Every file the tool writes goes through here. An output is created
// exclusively under a temporary name in its own folder (.NAME.part), written
// with every write checked, and renamed to its name only when whole. A
// second program writing the same output finds the temporary and is
// refused; an output dropped (a failed write, a signal) leaves nothing; a
// file the tool did not create is never removed, and is replaced only when
// asked and only if it is a regular file. Missing folders are not made.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace tool {

// What an output may meet at its name.
enum class Existing {
  kRefuse,              // the name must be free, also at the rename
  kReplaceRegularFile,  // a regular file there is replaced, atomically
};

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // An output neither committed nor dropped is dropped.
  ~OutputFile();

  // Creates the temporary; false with error() set.
  bool create(const std::string& path, Existing existing = Existing::kRefuse);
  // For writers that take a stream (libpng, fprintf); a failure on it is
  // found by commit.
  std::FILE* stream() const { return file_; }
  // fwrite that keeps the first failure's reason.
  bool write(const void* data, size_t bytes);
  // Flushes, closes and renames into place; on any failure the temporary is
  // removed (or, when only the rename failed because the name was taken
  // meanwhile, kept and named) and false is returned with error() set.
  bool commit();
  // Flushes and closes, every failure with its reason, and leaves the
  // whole temporary for a later placeFile (files of one frame are placed
  // together); on a failure the temporary is removed.
  bool close();
  // Hands the closed temporary over: this object no longer removes it.
  void release();
  // Closes and removes the temporary.
  void drop();
  // After a writer gave up: the reason (a failed write with the system's
  // text, else the writer's own failure) and the output dropped.
  std::string failure();

  const std::string& path() const { return path_; }
  const std::string& temporary() const { return temporary_; }
  // "cannot write frame0001_x.npy: No space left on device"
  const std::string& error() const { return error_; }
  // After a failed commit: where the whole file was kept instead, when its
  // name was held by another program; else empty.
  const std::string& keptAs() const { return keptAs_; }

 private:
  bool fail(const std::string& text);
  std::string path_, temporary_, error_, keptAs_;
  std::FILE* file_ = nullptr;
  Existing existing_ = Existing::kRefuse;
  int writeError_ = 0;  // errno of the first failed write
};

// The temporary name an output is written under: beside it, hidden, so a
// reader of the folder never takes it for a whole file.
std::string temporaryName(const std::string& path);

// Moves a whole temporary to its name as the output's Existing says (never
// over anything but a regular file). A file there that another program
// holds open (Windows) is tried again for a few seconds. On failure the
// temporary is removed, unless the name was taken meanwhile: then it is
// kept, and *error says so; or unless the file there is still held and
// keptAs is given: then the temporary is kept whole under a visible name
// beside it (NAME-new.EXT), given in *keptAs and in *error.
bool placeFile(const std::string& temporary, const std::string& path, Existing existing,
               std::string* error, std::string* keptAs = nullptr);

// Why an output or a folder cannot be made, as a command tells it apart: a
// name that is taken is the user's to change (a usage error); anything else
// is a failure.
enum class Blocked { kNone, kTaken, kOther };

// Whether an output could be created at path now, checked before any work
// is done: its folder exists, and the name is free or (kReplaceRegularFile)
// holds a regular file. kNone, or why not with the reason in *error.
Blocked outputBlocked(const std::string& path, Existing existing, std::string* error);
// outputBlocked(...) == Blocked::kNone.
bool outputPossible(const std::string& path, Existing existing, std::string* error);

// Whether another program holds the file at path open so that it cannot be
// replaced now (Windows; never on Linux, where a rename replaces a file
// that is open).
bool heldByAnotherProgram(const std::string& path);
// A file in folder that another program holds so, or ""; temporaries
// (.NAME.part) of another tool writing there are not counted.
std::string heldFileIn(const std::string& folder);

// "kyvant-DATE-TIME" in local time: the start of a default output name, to
// which a counter is added where the name is taken.
std::string defaultNameStem();

// Makes exactly this folder, never its parents. With mayExist an existing
// folder is used; *created says whether this call made it. kNone, or why
// not with the reason in *error (kTaken: the name exists, without mayExist
// or as no folder).
Blocked createFolder(const std::string& path, bool mayExist, bool* created, std::string* error);
// Removes a folder this run made, if it is still empty.
void removeEmptyFolder(const std::string& path);

// Creates path, has write(OutputFile&) fill it, and commits: the one way
// every writer makes a file. False with the reason in *error.
template <typename Write>
bool writeWhole(const std::string& path, Existing existing, Write write, std::string* error) {
  OutputFile file;
  if (!file.create(path, existing)) {
    *error = file.error();
    return false;
  }
  if (!write(file)) {
    *error = file.failure();
    return false;
  }
  if (!file.commit()) {
    *error = file.error();
    return false;
  }
  return true;
}

// The same up to a closed, whole temporary, handed to the caller in
// *temporary for a later placeFile (the files of one frame are placed
// together).
template <typename Write>
bool writeTemporary(const std::string& path, Existing existing, Write write, std::string* temporary,
                    std::string* error) {
  OutputFile file;
  if (!file.create(path, existing)) {
    *error = file.error();
    return false;
  }
  if (!write(file)) {
    *error = file.failure();
    return false;
  }
  if (!file.close()) {
    *error = file.error();
    return false;
  }
  *temporary = file.temporary();
  file.release();
  return true;
}

// The system's text for an errno value.
std::string systemReason(int error);

}  // namespace tool
