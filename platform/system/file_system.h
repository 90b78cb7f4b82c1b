// Files and folders of the host.  Names use "\" or "/" as separators and are
// matched without regard to case on a case-sensitive disk: an existing file
// or folder is found whatever the letter case of the name, and a name that
// does not exist yet keeps the case it was given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sys {

typedef int FileHandle;
const FileHandle kNoFile = -1;

// Last-write times are 100-ns units since 1601-01-01 (FILETIME form), as
// archive directories store them.
uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);

// The host path for a name: separators become "/", each existing component
// is matched without regard to case.
std::string HostPath(const char* path);

// Open for reading (shared), or for writing (created anew unless keepExisting,
// then opened or created without truncation).  kNoFile on failure.
FileHandle FileOpenRead(const char* path);
FileHandle FileOpenWrite(const char* path, bool keepExisting);
// Transfers report the bytes moved; false on a device error.
bool FileRead(FileHandle file, void* dest, uint32_t size, uint32_t* done);
bool FileWrite(FileHandle file, const void* src, uint32_t size, uint32_t* done);
// origin 0 start, 1 current, 2 end; the new position in *newPos when given.
bool FileSeek(FileHandle file, int64_t offset, int origin, int64_t* newPos);
int64_t FileSize(FileHandle file);  // -1 on failure
bool FileFlush(FileHandle file);
bool FileClose(FileHandle file);

struct FileInfo {
  uint64_t lastWrite = 0;
  int64_t size = 0;
  bool isFolder = false;
  // Where the file lives: the same file or folder reached by two paths
  // (through a link) has the same device and node.
  uint64_t device = 0, node = 0;
};
// false when nothing of that name exists.
bool GetFileInfo(const char* path, FileInfo* info);

struct FolderEntry {
  std::string name;
  FileInfo info;
};
class OpenFolder;
// Every entry of a folder except "." and ".."; false when it cannot be listed.
// With keep, the folder stays open there (when it could be).
bool ListFolder(const char* folder, std::vector<FolderEntry>* entries, OpenFolder* keep = nullptr);
// Up to size bytes from the start of a file in one read (a disk file
// delivers all it holds up to size); false when it cannot be opened or read,
// a folder included.
bool ReadFileStart(const char* path, void* dest, uint32_t size, uint32_t* done);
// The same for an entry of an open folder, named as its listing gave it (no
// separators).
bool ReadFileStartIn(const OpenFolder& folder, const char* name, void* dest, uint32_t size, uint32_t* done);

// A listed folder kept open: its files open by name without the path being
// walked again. Closed with the object.
class OpenFolder {
 public:
  OpenFolder() = default;
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  bool IsOpen() const { return fd_ >= 0; }

 private:
  friend bool ListFolder(const char*, std::vector<FolderEntry>*, OpenFolder*);
  friend bool ReadFileStartIn(const OpenFolder&, const char*, void*, uint32_t, uint32_t*);
  int fd_ = -1;
};

enum CreateFolderResult { kFolderCreated = 0, kFolderExists = 1, kFolderFailed = 2 };
CreateFolderResult CreateFolder(const char* path);
// Creates every missing folder along a path: each prefix that ends before a
// separator.  A path that starts with two separators skips its first two
// components and fails when they are incomplete.
bool MakePathFolders(const char* path);
// True when a file can be made in the folder (made first when missing): a
// probe file is created and removed again.
bool FolderWritable(const char* path);
bool DeleteFile(const char* path);
bool RemoveFolder(const char* path);
// Writes "<dest>.tmp" and renames it over dest when complete: a failed copy
// leaves dest untouched. Refuses a dest that is the source itself.
bool CopyFile(const char* source, const char* dest, bool overwrite);
bool RenameFile(const char* source, const char* dest);

// The canonical absolute path of an existing file or folder (links
// resolved); empty when it does not exist.
std::string RealPath(const char* path);

// Full path of the running program; the user's documents folder (XDG).
std::string ProgramPath();
std::string DocumentsFolder();

}  // namespace sys
