// The script compiler: a small source language compiled straight onto the
// code generator into a module image (entries, events, states, entry
// descriptors, data blob, relocations and native fixups). Natives are found
// by name in the declarations of the script library's types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Misc/guid.h"

class CScriptImage;
class CScriptType;

// The types the compiler resolves against. Free functions are the named
// methods of the global scope, then the static methods of the campaign and
// mission scopes; string and array members are the methods of those types in
// declaration order.
struct ZscLibrary {
  CScriptType* intType = nullptr;
  CScriptType* intRefType = nullptr;
  CScriptType* stringType = nullptr;
  CScriptType* voidType = nullptr;
  CScriptType* globalScope = nullptr;
  CScriptType* unitType = nullptr;
  CScriptType* intArray = nullptr;
  CScriptType* stringArray = nullptr;
  CScriptType* unitArray = nullptr;
  CScriptType* staticScopes[2] = {};  // campaign, mission (may be null)
  CScriptType* playerType = nullptr;   // instance natives of player values
  CScriptType* worldType = nullptr;    // instance natives of world values (mission scripts' owner)
  std::vector<CScriptType*> unitKinds;  // classes whose instance natives units also have
};

// The library the game registers, built once (its natives take their
// indexes in the order the game declares them).
const ZscLibrary& ZscDefaultLibrary();

struct ZscSource {
  std::string name;  // shown in messages
  std::string text;
};

// Compiles the sources (one module) into image, which must be empty. False
// with "file:line:column: message" in error on the first error.
bool ZscCompile(const std::vector<ZscSource>& sources, const ZscLibrary& library, CScriptImage* image,
                std::string* error);

// A file id derived from the module body and the file's name, so the same
// sources always give the same file.
GUID ZscModuleGuid(const CScriptImage& image, const std::string& fileName);

// Writes a module file (written-file header with the id and value, then the
// body); nothing is left behind on failure.
bool ZscWriteModule(const CScriptImage& image, const std::string& path, uint32_t value, const char* headerName = nullptr);
