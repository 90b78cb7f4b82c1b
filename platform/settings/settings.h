// The settings store: a registry-shaped tree of keys holding named values.
//
// Two trees exist. The user tree is writable; keys are created on demand and
// every change is written back at once. The machine tree is read-only and
// holds what the installation put there.
//
// Each tree is an INI-style text file:
//   user tree:    $Z4410_USER_SETTINGS, else
//                 $XDG_CONFIG_HOME/Zendar4410/settings.ini (default ~/.config)
//   machine tree: $Z4410_MACHINE_SETTINGS, else "settings.ini" in the folder
//                 of the program itself, beside the installed data.
// A file is read at the first use of its tree, and the user file again before
// each change is written, so values another running copy wrote are kept. A
// damaged line is reported and skipped; the rest of the file still counts.
//
// Key paths use "\" between names; names compare without regard to case. A
// path holds at most 512 names and 4096 characters.
//
// Main thread only: the store has no lock (docs/settings.md).
#pragma once

#include <cstdint>
#include <string>

// Value types (numbered as the registry numbers them).
enum : uint32_t {
  SETTINGS_TYPE_NONE = 0,
  SETTINGS_TYPE_SZ = 1,      // 8-bit text; read back with its terminating zero
  SETTINGS_TYPE_BINARY = 3,  // bytes
  SETTINGS_TYPE_DWORD = 4,   // 32-bit little-endian word
};

// Results (numbered as the registry numbers them; 0 is success).
enum : int32_t {
  SETTINGS_OK = 0,
  SETTINGS_NOT_FOUND = 2,
  SETTINGS_ACCESS_DENIED = 5,
  SETTINGS_INVALID = 87,
  SETTINGS_MORE_DATA = 234,
  SETTINGS_NO_MORE_ITEMS = 259,
  SETTINGS_WRITE_FAULT = 29,
};

struct SettingsKey;

// Root keys of the two trees; never closed.
SettingsKey* SettingsUserRoot();
SettingsKey* SettingsMachineRoot();

// Opens the sub-key, creating every missing key on the way (user tree only;
// the machine tree refuses with SETTINGS_ACCESS_DENIED). The new handle is
// writable. New keys are written to the file with the next value set.
int32_t SettingsCreateKey(SettingsKey* parent, const char* subKey, SettingsKey** result);
// Opens an existing sub-key; writable only in the user tree and when asked.
int32_t SettingsOpenKey(SettingsKey* parent, const char* subKey, bool writable, SettingsKey** result);
// Closes a handle from SettingsCreateKey/SettingsOpenKey; roots and null are ignored.
void SettingsCloseKey(SettingsKey* key);

// Reads a value. With data null only *size is set. With a buffer smaller than
// the value, *size is set to the value's size and SETTINGS_MORE_DATA returned.
// type, data and size may each be null (size only when data is null).
int32_t SettingsQueryValue(SettingsKey* key, const char* name, uint32_t* type, void* data, uint32_t* size);
// Writes a value and saves the tree; refused for read-only handles.
int32_t SettingsSetValue(SettingsKey* key, const char* name, uint32_t type, const void* data, uint32_t size);
int32_t SettingsDeleteValue(SettingsKey* key, const char* name);

// Counts of direct sub-keys and values.
int32_t SettingsQueryInfo(SettingsKey* key, uint32_t* subKeyCount, uint32_t* valueCount);
// Name (and type) of the index-th value or sub-key, in the order they were
// added; SETTINGS_NO_MORE_ITEMS past the end.
int32_t SettingsEnumValue(SettingsKey* key, uint32_t index, std::string* name, uint32_t* type);
int32_t SettingsEnumKey(SettingsKey* key, uint32_t index, std::string* name);

// Forgets both trees; the next use reads the files again. Open handles stay
// valid and name the same paths.
void SettingsReload();

// Where reports on damaged files go (default: the debugger output). Null
// restores the default.
void SettingsSetReportFunction(void (*report)(const char* line));

// The files the two trees are read from.
std::string SettingsUserFilePath();
std::string SettingsMachineFilePath();

// False when a settings file's path names something other than a file (a
// folder, say), with a one-line description of the fault in problem. A file
// that does not exist yet is fine: the user tree creates it on first write.
// A file named by its environment variable must be in an existing folder.
bool SettingsFilesUsable(std::string* problem);
