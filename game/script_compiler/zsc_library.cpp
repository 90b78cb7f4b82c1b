// The library the compiler resolves against, module file ids and the
// module file writer.
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "game/script/script_array.h"
#include "game/script/script_decl.h"
#include "game/script/script_image.h"
#include "game/script/script_instance.h"
#include "game/script/script_native.h"
#include "game/script/script_string.h"
#include "game/script_compiler/script_compiler.h"

namespace zsc_library {

// Saves and loads one int variable through the current script archive.
void SerializeInt(uint32_t var) {
  CObjectStream* archive = GetScriptArchive();
  x86::GuestMemory& mem = x86::GuestMemory::Get();
  if (!archive || !mem.IsCommitted(var, 4)) return;
  uint32_t v = 0;
  if (archive->IsReading()) {
    if (archive->ReadU32(&v)) mem.Write32(var, v);
  } else {
    mem.Read32(var, &v);
    archive->WriteU32(v);
  }
}

uint64_t Fnv(const uint8_t* p, size_t n, uint64_t h) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

}  // namespace zsc_library

// What the tree declares of the script library, in the game's order: the
// string members, the int serializer of the global scope, then the three
// array types. The full registration replaces this when it exists, so that
// compiled modules and the game bind the same indexes.
const ZscLibrary& ZscDefaultLibrary() {
  static const ZscLibrary* library = [] {
    auto* l = new ZscLibrary();
    l->intType = new CScriptType(SCRIPT_KIND_INT);
    l->intRefType = new CScriptType(SCRIPT_KIND_INT, 1);
    l->stringType = new CScriptType(SCRIPT_KIND_STRING);
    l->voidType = new CScriptType(SCRIPT_KIND_VOID);
    l->globalScope = new CScriptType(SCRIPT_KIND_OBJECT);
    l->unitType = new CScriptType(SCRIPT_KIND_OBJECT, 0, "unit");
    l->intArray = new CScriptType(SCRIPT_KIND_ARRAY);
    l->intArray->SetElementType(l->intType);
    l->stringArray = new CScriptType(SCRIPT_KIND_ARRAY);
    l->stringArray->SetElementType(l->stringType);
    l->unitArray = new CScriptType(SCRIPT_KIND_ARRAY);
    l->unitArray->SetElementType(l->unitType);
    RegisterScriptStringType(l->stringType, l->intType, l->intRefType, l->voidType);
    CScriptDecl* serializeInt = CScriptFunctionDecl(ScriptNative<zsc_library::SerializeInt>(), 1, 1,
                                                    "$SerializeInt", l->voidType, {l->intType});
    l->globalScope->AddMethod(serializeInt);
    ReleaseRef(serializeInt);
    RegisterScriptArrayTypes(l->intArray, l->stringArray, l->unitArray, l->intType, l->stringType, l->unitType,
                             l->voidType);
    return l;
  }();
  return *library;
}

GUID ZscModuleGuid(const CScriptImage& image, const std::string& fileName) {
  std::vector<uint8_t> body;
  CScriptVectorWriter out(&body);
  image.Write(&out);
  uint64_t a = zsc_library::Fnv(body.data(), body.size(), 0xCBF29CE484222325ull);
  a = zsc_library::Fnv(reinterpret_cast<const uint8_t*>(fileName.data()), fileName.size(), a);
  uint64_t b = zsc_library::Fnv(reinterpret_cast<const uint8_t*>(&a), sizeof(a), a ^ 0x5A5C0DE5ull);
  GUID id = {};
  id.Data1 = uint32_t(a);
  id.Data2 = uint16_t(a >> 32);
  id.Data3 = uint16_t(((a >> 48) & 0x0FFF) | 0x4000);  // shaped like a random id
  for (int i = 0; i < 8; ++i) id.Data4[i] = uint8_t(b >> (8 * i));
  id.Data4[0] = uint8_t((id.Data4[0] & 0x3F) | 0x80);
  return id;
}

bool ZscWriteModule(const CScriptImage& image, const std::string& path, uint32_t value) {
  std::string base = path;
  size_t slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  GUID id = ZscModuleGuid(image, base);
  std::string temp = path + ".part";
  MakePathFolders(temp.c_str());
  bool ok;
  {
    CDiskStream stream(temp.c_str(), STREAM_WRITE | STREAM_COMPRESSED, 0, -1, 512);
    ok = stream.IsOk() && stream.WriteFileHeader(&id, nullptr, value, true);
    if (ok) image.Write(&stream);
    ok = ok && stream.Close() == 1;
  }
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  std::remove(temp.c_str());
  return false;
}
