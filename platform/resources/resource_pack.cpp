/*
 * Converts between a ResourcePackDesc and the bytes of a pack file, and holds up to two decoded
 * packs for lookups. Opening reads the whole file, hands each known section to its decoder and
 * fills a global slot only when everything was accepted. Lookups go through Serving, which picks
 * the slot, except that program strings read the program slot directly. The slots have no lock,
 * and a dialog is returned as a pointer into its pack, so it dies when that pack is replaced or
 * closed.
 */
#include "platform/resources/resource_pack.h"

#include <cstdio>
#include <memory>

#include "platform/resources/res_bytes.h"
#include "platform/system/file_system.h"

namespace resource_pack_cpp {
using namespace resbytes;

constexpr uint32_t kVersion = 1;
constexpr uint32_t kSectionDialogs = 1, kSectionStrings = 2;

std::unique_ptr<ResourcePackDesc> g_program, g_module;

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

bool DecodeDialogs(const uint8_t* data, size_t size, ResourcePackDesc* desc, std::string* error) {
  Reader r(data, size);
  uint32_t n;
  // The product is taken in 64 bits: a count of 0x20000000 gives 0x180000000, which 32 bits would
  // cut to 0x80000000. Passing this test also means that the table reads below cannot fail.
  if (!r.U32(&n) || uint64_t(n) * 12 > r.Left()) return Fail(error, "dialog count larger than its section");
  // Starting at -1 in a signed 64-bit type lets id 0 come first; a repeated id is refused just
  // like a smaller one.
  int64_t last = -1;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t id = 0, offset = 0, length = 0;
    r.U32(&id), r.U32(&offset), r.U32(&length);
    if (int64_t(id) <= last) return Fail(error, "dialog ids out of order");
    last = id;
    // Offsets count from the start of the section, its count and table included. Testing offset
    // first keeps size - offset from wrapping.
    if (offset > size || length > size - offset) return Fail(error, "dialog " + std::to_string(id) + " runs past its section");
    desc->dialogs[id].assign(data + offset, data + offset + length);
  }
  return true;
}

bool DecodeStrings(const uint8_t* data, size_t size, ResourcePackDesc* desc, std::string* error) {
  Reader r(data, size);
  uint32_t n;
  // Six bytes is the smallest entry, an id and a length without text. Entries vary in size, so
  // this is only a first limit and each one is checked again as it is read.
  if (!r.U32(&n) || uint64_t(n) * 6 > r.Left()) return Fail(error, "string count larger than its section");
  int64_t last = -1;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t id;
    uint16_t length;
    if (!r.U32(&id) || !r.U16(&length)) return Fail(error, "string entry runs past its section");
    if (int64_t(id) <= last) return Fail(error, "string ids out of order");
    last = id;
    if (size_t(length) * 2 > r.Left()) return Fail(error, "string " + std::to_string(id) + " runs past its section");
    std::u16string& s = desc->strings[id];
    s.resize(length);
    for (uint16_t k = 0; k < length; ++k) {
      uint16_t c = 0;
      r.U16(&c);
      s[k] = char16_t(c);
    }
  }
  return true;
}

bool ReadFile(const char* path, std::vector<uint8_t>* bytes) {
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
  // fread returns 0 at the end of the file and on an error alike; ferror keeps a partly read file
  // from passing as complete.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool OpenPack(const char* path, std::unique_ptr<ResourcePackDesc>* slot, std::string* error) {
  slot->reset();
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes)) return Fail(error, std::string("cannot open ") + (path ? path : "(null)"));
  auto pack = std::make_unique<ResourcePackDesc>();
  std::string why;
  if (!DecodeResourcePack(bytes.data(), bytes.size(), pack.get(), &why))
    return Fail(error, std::string(path) + ": " + why);
  *slot = std::move(pack);
  return true;
}

// The choice is made per pack, not per id: an id missing from an open module pack is not sought in
// the program's pack.
const ResourcePackDesc* Serving() { return g_module ? g_module.get() : g_program.get(); }

bool FindString(const ResourcePackDesc* pack, uint32_t id, std::u16string* text) {
  if (!pack) return false;
  auto it = pack->strings.find(id);
  if (it == pack->strings.end()) return false;
  *text = it->second;
  return true;
}

}  // namespace resource_pack_cpp

using namespace resource_pack_cpp;

void EncodeResourcePack(const ResourcePackDesc& desc, std::vector<uint8_t>* out) {
  std::vector<uint8_t> dialogs, strings;
  PutU32(&dialogs, uint32_t(desc.dialogs.size()));
  // Templates follow the count and the 12-byte rows, so two dialogs of 10 and 20 bytes get offsets
  // 28 and 38. The map yields ids in rising order, as DecodeDialogs demands, and both loops must
  // walk it in the same order.
  size_t at = 4 + 12 * desc.dialogs.size();
  for (const auto& [id, bytes] : desc.dialogs) {
    PutU32(&dialogs, id);
    PutU32(&dialogs, uint32_t(at));
    PutU32(&dialogs, uint32_t(bytes.size()));
    at += bytes.size();
  }
  for (const auto& [id, bytes] : desc.dialogs) dialogs.insert(dialogs.end(), bytes.begin(), bytes.end());
  PutU32(&strings, uint32_t(desc.strings.size()));
  for (const auto& [id, text] : desc.strings) {
    PutU32(&strings, id);
    // Longer text is cut, because the length field has only 16 bits.
    const size_t n = text.size() > kMaxResourceString ? kMaxResourceString : text.size();
    PutU16(&strings, uint16_t(n));
    for (size_t i = 0; i < n; ++i) PutU16(&strings, uint16_t(text[i]));
  }
  std::vector<uint8_t>& o = *out;
  o.assign({'Z', 'R', 'E', 'S'});
  PutU32(&o, kVersion);
  PutU32(&o, 2);
  const size_t table = o.size();
  // The header takes 12 bytes and the two rows 24, so the dialogs begin at 36. These offsets count
  // from the start of the file.
  const uint32_t first = uint32_t(table + 2 * 12);
  PutU32(&o, kSectionDialogs);
  PutU32(&o, first);
  PutU32(&o, uint32_t(dialogs.size()));
  PutU32(&o, kSectionStrings);
  PutU32(&o, uint32_t(first + dialogs.size()));
  PutU32(&o, uint32_t(strings.size()));
  o.insert(o.end(), dialogs.begin(), dialogs.end());
  o.insert(o.end(), strings.begin(), strings.end());
}

bool DecodeResourcePack(const uint8_t* data, size_t size, ResourcePackDesc* desc, std::string* error) {
  Reader r(data, size);
  uint8_t magic[4] = {};
  for (uint8_t& m : magic) r.U8(&m);
  // The size test covers the unchecked reads above and ensures that the version and section count
  // below can be read.
  if (size < 12 || magic[0] != 'Z' || magic[1] != 'R' || magic[2] != 'E' || magic[3] != 'S')
    return Fail(error, "not a resource pack");
  uint32_t version = 0, sections = 0;
  r.U32(&version), r.U32(&sections);
  if (version != kVersion) return Fail(error, "resource pack version " + std::to_string(version));
  if (uint64_t(sections) * 12 > r.Left()) return Fail(error, "section count larger than the file");
  // The section decoders fill their target as they go, so a local pack keeps *desc unchanged when
  // a later check fails.
  ResourcePackDesc pack;
  bool seen[3] = {false, false, false};
  for (uint32_t i = 0; i < sections; ++i) {
    uint32_t kind = 0, offset = 0, length = 0;
    r.U32(&kind), r.U32(&offset), r.U32(&length);
    if (offset > size || length > size - offset) return Fail(error, "section runs past the end of the file");
    if (kind != kSectionDialogs && kind != kSectionStrings) continue;  // later kinds: skipped
    // seen is indexed by kind, so the test for unknown kinds must come before this one.
    if (seen[kind]) return Fail(error, "section given twice");
    seen[kind] = true;
    const bool ok = kind == kSectionDialogs ? DecodeDialogs(data + offset, length, &pack, error)
                                            : DecodeStrings(data + offset, length, &pack, error);
    if (!ok) return false;
  }
  *desc = std::move(pack);
  return true;
}

bool Resources_OpenProgramPack(const char* path, std::string* error) { return OpenPack(path, &g_program, error); }
bool Resources_OpenModulePack(const char* path, std::string* error) { return OpenPack(path, &g_module, error); }

bool Resources_SetProgramPack(const ResourcePackDesc& desc) {
  g_program = std::make_unique<ResourcePackDesc>(desc);
  return true;
}

void Resources_CloseAll() {
  g_program.reset();
  g_module.reset();
}

bool Resources_HasModulePack() { return g_module != nullptr; }

std::string Resources_PathBesideProgram(const char* name) {
  const std::string program = sys::ProgramPath();
  // "/opt/app/run" with the name "a.res" gives "/opt/app/a.res"; a program path without a slash
  // gives the bare name.
  const size_t slash = program.find_last_of('/');
  return (slash == std::string::npos ? std::string() : program.substr(0, slash + 1)) + name;
}

const std::vector<uint8_t>* Resources_FindDialog(uint32_t id) {
  const ResourcePackDesc* pack = Serving();
  if (!pack) return nullptr;
  auto it = pack->dialogs.find(id);
  return it == pack->dialogs.end() ? nullptr : &it->second;
}

bool Resources_LoadString(uint32_t id, std::u16string* text) { return FindString(Serving(), id, text); }
bool Resources_LoadProgramString(uint32_t id, std::u16string* text) { return FindString(g_program.get(), id, text); }
