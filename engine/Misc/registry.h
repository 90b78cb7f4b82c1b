// Settings keys and small system helpers.
//
// Every setting lives in a pair of keys: the user key (writable, created when
// missing) and the machine key (read-only, absent when the installation did
// not create it). A setting is read from the user key, else from the machine
// key; when neither holds it, its default is written into the user key.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"

struct SettingsKey;

// The program's root key below both trees.
extern const char* const kRegistryRootPath;

class CRegistryKeyPair {
 public:
  CRegistryKeyPair() = default;
  // Opens the sub-key pair of the root pair (machine side read-only, user
  // side created when missing).
  explicit CRegistryKeyPair(const char* subKey) { Open(subKey); }
  ~CRegistryKeyPair() { Close(); }
  CRegistryKeyPair(const CRegistryKeyPair&) = delete;
  CRegistryKeyPair& operator=(const CRegistryKeyPair&) = delete;

  // Opens the root pair itself.
  void OpenRoot();
  void Open(const char* subKey);
  void Close();
  bool IsOpen() const { return m_pUser || m_pMachine; }
  SettingsKey* UserKey() const { return m_pUser; }
  SettingsKey* MachineKey() const { return m_pMachine; }

  // The settings rule for a 32-bit value.
  uint32_t ReadDword(const char* name, uint32_t defaultValue);
  // The settings rule for a text value (only text values count).
  CString ReadString(const char* name, const char* defaultValue);
  // Text value from the user key, else the machine key; false when neither
  // holds one. Nothing is written.
  bool QueryString(const char* name, CString* out) const;
  bool WriteDword(const char* name, uint32_t value);
  // Written with its terminating zero.
  bool WriteString(const char* name, const char* value);

  // Value names of the given type (-1 any): the user key's from its last value
  // to its first, then the machine key's that are not listed yet (compared
  // without regard to case). Returns 1.
  int EnumValueNames(std::vector<CString>* names, int32_t type) const;
  // The same for sub-key names.
  int EnumSubKeyNames(std::vector<CString>* names) const;

 private:
  SettingsKey* m_pUser = nullptr;
  SettingsKey* m_pMachine = nullptr;
};

// The program's root pair, open for the whole run.
CRegistryKeyPair& GetRootKeyPair();

// Local time of a UTC time.
struct CSystemTime {
  uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};
int SystemTimeToLocal(const CSystemTime& utc, CSystemTime* local);

// Asks the system to keep the machine and the display awake while the game
// runs.
void KeepSystemAwake(uint32_t flags);

class CThread {
 public:
  ~CThread();
  // Starts function(parameter) on a new thread; 1 on success. Creation flags
  // are accepted for the callers' sake; threads always start at once.
  int Start(uint32_t (*function)(void* parameter), void* parameter, uint32_t creationFlags);
  // Waits for the thread to end.
  void Join();

 private:
  void* m_pHandle = nullptr;
  uint32_t m_ThreadId = 0;
};

// The program's version text from its product version words: "1.3.8" for
// 1.3.8.0, "1.3" for 1.3.0.0, "1.3.8.2" for 1.3.8.2.
void FormatProgramVersion(uint32_t versionMS, uint32_t versionLS, CString* out);
// Sets out to the version text; 0 (and an empty text) when the program
// carries no version.
int GetProgramVersion(CString* out);
// Where the product version words come from (the program's resources).
void SetProgramVersionSource(bool (*source)(uint32_t* versionMS, uint32_t* versionLS));

// Start-up check that the data folder is set (FileSystem\DataPath, read by the
// file index). When it is missing, shows the message and ends the program with
// exit code 1.
void CheckDataPathInstalled(const char* message, const char* caption);
