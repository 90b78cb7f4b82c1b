// The resource pack: dialog templates and strings by numeric id in one
// data-only little-endian file (docs/resources.md). The program's own pack
// "zendar4410.res" and the optional "resources.pak" (which then serves
// every lookup in its place) both sit beside the program.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ResourcePackDesc {
  std::map<uint32_t, std::vector<uint8_t>> dialogs;  // template bytes (dialog_template.h)
  std::map<uint32_t, std::u16string> strings;
};

constexpr const char* kProgramResourcePack = "zendar4410.res";
constexpr const char* kModuleResourcePack = "resources.pak";
// Strings are at most this many UTF-16 units (the string-table limit).
constexpr size_t kMaxResourceString = 65535;

void EncodeResourcePack(const ResourcePackDesc& desc, std::vector<uint8_t>* out);
// Checks the section count, every section's and entry's extent, string
// lengths and the order of ids against the file; a damaged pack is refused whole.
bool DecodeResourcePack(const uint8_t* data, size_t size, ResourcePackDesc* desc, std::string* error);

// The packs the program reads. Open* replaces what was open before and
// returns false (with a log line on stderr through the error string) when
// the file is missing or damaged; nothing is then open in that place.
bool Resources_OpenProgramPack(const char* path, std::string* error);
bool Resources_OpenModulePack(const char* path, std::string* error);
// The pack's bytes already in memory (tests, tools).
bool Resources_SetProgramPack(const ResourcePackDesc& desc);
void Resources_CloseAll();
bool Resources_HasModulePack();
// The path beside the running program of a pack name.
std::string Resources_PathBesideProgram(const char* name);

// Lookups go to the module pack when one is open, else to the program's.
const std::vector<uint8_t>* Resources_FindDialog(uint32_t id);
bool Resources_LoadString(uint32_t id, std::u16string* text);
// The program's own string table only.
bool Resources_LoadProgramString(uint32_t id, std::u16string* text);
