// The library the compiler resolves against, module file ids and the
// module file writer.
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/Misc/stream.h"
#include "game/script/script_decl.h"
#include "game/script/script_image.h"
#include "game/script_api/script_library.h"
#include "game/script_compiler/script_compiler.h"

namespace zsc_library {

// FNV-1a: XOR each byte in, then multiply. h is the running hash, so passing one call's result to
// the next hashes both blocks as if joined; n of 0 returns h unchanged.
uint64_t Fnv(const uint8_t* p, size_t n, uint64_t h) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

}  // namespace zsc_library

// The game's script library: compiled modules and the game bind the same
// indexes.
const ZscLibrary& ZscDefaultLibrary() {
  // Built on the first call and never deleted, so references to it stay valid until the program
  // exits.
  static const ZscLibrary* library = [] {
    const ScriptLibrary& g = RegisterScriptLibrary();
    auto* lib = new ZscLibrary{g.intType,
                          g.intRefType,
                          g.stringType,
                          g.voidType,
                          g.Class(SC_GLOBAL),
                          g.Class(SC_UNIT),
                          g.Class(SC_INT_ARRAY),
                          g.Class(SC_STRING_ARRAY),
                          g.Class(SC_UNIT_ARRAY),
                          {g.Class(SC_CAMPAIGN), g.Class(SC_MISSION)},
                          g.Class(SC_PLAYER),
                          g.Class(SC_WORLD),
                          {}};
    // Walks the enum by number, so a class value added between these two joins unitKinds as well.
    for (int c = SC_BUILD_ROBOT; c <= SC_TRANSPORTER; ++c) lib->unitKinds.push_back(g.Class(ScriptClass(c)));
    return lib;
  }();
  return *library;
}

// The id is computed, not drawn at random: equal image bytes under an equal file name give an
// equal id.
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
  // The top four bits become version 4, so 0xABCD turns into 0x4BCD. Data4[0] below gets the
  // variant bits 10, so 0xFF turns into 0xBF.
  id.Data3 = uint16_t(((a >> 48) & 0x0FFF) | 0x4000);  // shaped like a random id
  for (int i = 0; i < 8; ++i) id.Data4[i] = uint8_t(b >> (8 * i));
  id.Data4[0] = uint8_t((id.Data4[0] & 0x3F) | 0x80);
  return id;
}

bool ZscWriteModule(const CScriptImage& image, const std::string& path, uint32_t value, const char* headerName) {
  std::string base = path;
  size_t slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  // Only the name after the last slash enters the id, so the output folder does not change it.
  GUID id = ZscModuleGuid(image, base);
  std::string temp = path + ".part";
  MakePathFolders(temp.c_str());
  bool ok;
  {
    // The inner scope destroys the stream before the rename. Writing goes to the .part file, so
    // path is touched only once the header and Close have succeeded.
    CDiskStream stream(temp.c_str(), STREAM_WRITE | STREAM_COMPRESSED, 0, -1, 512);
    ok = stream.IsOk() && stream.WriteFileHeader(&id, headerName, value, true);
    if (ok) image.Write(&stream);
    ok = ok && stream.Close() == 1;
  }
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  std::remove(temp.c_str());
  return false;
}
