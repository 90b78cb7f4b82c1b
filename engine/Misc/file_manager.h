// The program-wide file index: every file under the data roots, the members
// of ".wd" archives, mod archives, the output folder and every file written
// while the program runs, known by a relative name ("Parameters\x.par")
// looked up without regard to case ("/" and "\" alike).  When several files
// carry a name the newest wins; files whose header carries a GUID stay
// reachable through it.
//
// Folder settings (FileSystem\DataPath, OutputDir, MyDocumentsFolder):
// DataPath is a ";"-separated list of elements "root/pattern".  The root is
// an absolute folder written with "\" separators (a host root such as
// "\srv\game\data" or "\\server\share\data"); the first "/" ends it.  The
// pattern is a relative path whose components may hold "*" (any run inside
// one component), "?" (one character) and ">" (any depth of folders); further
// "/" in it are separators.  "\srv\game\data/>" indexes that whole tree.
// The output folder (OutputDir, or MyDocumentsFolder below the user's
// documents folder) is indexed as a whole too.
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"
#include "engine/Misc/guid.h"

// Value of an archive's header ("WD" 00 02).
const uint32_t ARCHIVE_VALUE = 0x02004457;
// Longest path the index builds; longer ones are cut.
const int FILE_PATH_MAX = 260;

// Called for each file about to be indexed; 0 keeps it out.
typedef int (*FileFilterCallback)(const char* name, const GUID* guid, int isArchive);
// Reads one string value of the FileSystem settings key; 1 when present.
typedef int (*FileSettingsReader)(const char* valueName, CString* value);

// An index entry (seven fields).
struct FileIndexEntry {
  uint32_t flags = 0;   // header flag byte, with 0x02 and 0x40
  uint32_t offset = 0;  // where the body starts in the physical file
  int32_t size = -1;    // body bytes; -1 runs to the end of a whole disk file
  CString headerName;
  uint32_t value = 0;
  bool hasGuid = false;
  GUID guid = {};
  int32_t location = -1;
};

class CFileManager {
 public:
  // Builds the index (see the settings above); the program passes
  // ("Zendar4410.exe", "Zendar4410", its GUID text, none, none,
  // "wd;lnd;zco;par;sav;rpl;usr").
  static void Init(const char* programFileName, const char* productName, const char* appGuidText,
                   FileFilterCallback filter, const char* extraPathList, const char* extensionList);
  // Drops the whole index; streams open disk paths directly again.
  static void Shutdown();
  static bool IsActive();

  // Where the FileSystem values come from (the settings store by default).
  static void SetSettingsReader(FileSettingsReader reader);
  static FileSettingsReader GetSettingsReader();

  static CString GetOutputDir();
  static CString GetDataPath();
  static int ReadDataPath(CString& out);
  static int ReadOutputDir(CString& out);
  static int ReadMyDocumentsFolder(CString& out);

  // Indexes one physical file (an archive with its members).
  static void AddPath(const char* root, const char* relativeName);
  // "-addmod": the single file Mods\<name> below the data folder.
  static void AddMod(const char* name);
  static void RemoveFile(const char* name);

  // printf-style formats.
  static uint64_t GetFileTime(const char* format, ...);
  static uint32_t GetFileValue(const char* format, ...);
  static const GUID* GetFileGuid(const char* format, ...);
  static const char* GetFileHeaderName(const char* format, ...);

  static CString FindFileByGuid(const GUID& guid);
  static CString GetFileNameByGuid(const GUID& guid) { return FindFileByGuid(guid); }
  static CString GetDiskPath(const char* name);
  static CString GetArchiveName(const char* name);

  // The shared lookup: follows aliases; the entry and its location's path
  // (a disk file or an archive).  Null when the name does not resolve.
  static const FileIndexEntry* FindEntry(const char* name, CString* locationPath);

  // File operations.
  static int DeleteFile(const char* format, ...);
  static int DeleteFolder(const char* relativeFolder);
  static int CopyToOutput(const char* destination, const char* sourceFormat, ...);
  static CString MakeNextFileName(const char* pattern);

  // Enumeration of indexed names by pattern, in the byte order of their
  // folded forms (letters in upper case, "\" for "/"); a name added behind
  // an open enumeration's place is still met.
  static int FindFirst(const char* pattern, CString& name);
  static int FindNext(int handle, CString& name);
  static int FindClose(int handle);

  // A relative name that may become a path below the output folder: not
  // empty, not absolute, no drive, no ".." component.
  static bool IsSafeOutputName(const char* name);
};

// "*" inside one component, "?" one character other than a separator, ">"
// any run including separators; "/" equals "\"; letters without case.
int MatchWildcard(const char* pattern, const char* name);

// N of a file name "...<prefix><N>.<extension>" (folders either separator,
// letters without case) when N is below limit; -1 for other names.
int32_t NumberedFileName(const char* path, const char* prefix, const char* extension, int64_t limit);

// Text form of GUIDs (see guid.h).
CString GuidToString(const GUID& guid);
GUID StringToGuid(const char* text);
