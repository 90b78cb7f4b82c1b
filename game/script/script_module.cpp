/*
 * Turns script module bodies into shared, reference-counted modules. Acquire looks an id up in the
 * registry first; on a miss it reads the body through g_files, and BuildImages checks it and makes
 * two images, one relocated for running and one left as read for saving. Modules embedded in saves
 * take the same path from an archive and then register themselves. The registry holds plain
 * pointers without references, so a module removes itself on destruction. Replaced images are
 * handed to the CPU's idle queue rather than freed at once, which lets hot reload swap code under
 * a running script.
 */
#include "game/script/script_module.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/file_stream.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "game/script/script_decl.h"
#include "platform/x86/x86_cpu.h"

namespace {

// Module files through the program's file index.
class CIndexScriptFiles : public IScriptModuleFiles {
 public:
  // The path goes through "%s" so that a percent sign in it is not taken as a format. A null GUID
  // counts as not indexed, and *id is written only on success.
  bool GuidOfPath(const char* path, GUID* id) override {
    const GUID* guid = CFileManager::GetFileGuid("%s", path);
    if (!guid || IsNullGuid(*guid)) return false;
    *id = *guid;
    return true;
  }
  bool ReadBody(const GUID& id, std::vector<uint8_t>* body, uint32_t maxBytes) override {
    CFileStream stream(id, STREAM_READ, 512);
    if (!stream.IsReading() || !stream.IsOk()) return false;
    body->clear();
    uint8_t chunk[4096];
    // Reads chunks until maxBytes or a short read. With maxBytes 8 one 8-byte read fills the
    // limit; an 8192-byte body takes two full chunks, then a third read that returns 0 and ends
    // the loop.
    while (body->size() < maxBytes) {
      uint32_t want = uint32_t(std::min<size_t>(sizeof(chunk), maxBytes - body->size()));
      uint32_t got = 0;
      stream.ReadCount(chunk, want, &got);
      body->insert(body->end(), chunk, chunk + got);
      if (got < want) break;
    }
    return (stream.m_State & STREAM_ERROR) == 0;
  }
  // The old time must be taken before AddPath re-indexes the file, or there would be nothing to
  // compare with. The GUID is then looked up again by name, because the file may carry a different
  // one now.
  bool Refresh(const GUID& id, uint64_t* oldTime, GUID* newId, uint64_t* newTime) override {
    CString name = CFileManager::FindFileByGuid(id);
    if (name.IsEmpty()) return false;
    *oldTime = CFileManager::GetFileTime("%s", name.c_str());
    // Re-index the one file from the folder its disk path names.
    CString disk = CFileManager::GetDiskPath(name.c_str());
    if (!disk.IsEmpty()) {
      // Cuts the indexed name off the end of the disk path: "C:/data/script/a.x" (18) less
      // "script/a.x" (10) keeps the 8 characters "C:/data/". At least one character is kept.
      int keep = disk.GetLength() - name.GetLength();
      if (keep < 1) keep = 1;
      CFileManager::AddPath(disk.Left(keep).c_str(), name.c_str());
    } else {
      CFileManager::AddPath(CFileManager::GetDataPath().c_str(), name.c_str());
    }
    const GUID* guid = CFileManager::GetFileGuid("%s", name.c_str());
    if (!guid || IsNullGuid(*guid)) return false;
    *newId = *guid;
    *newTime = CFileManager::GetFileTime("%s", name.c_str());
    return true;
  }
};

CIndexScriptFiles g_indexFiles;
// Not owned: a source set through SetScriptModuleFiles must outlive its use here.
IScriptModuleFiles* g_files = &g_indexFiles;

CSerializable* CreateScriptModule() { return new CScriptModule(); }


void ModuleLog(const char* what, const std::string& why) {
  LogWarning("script module refused: %s: %s", what, why.c_str());
}

// ---------------------------------------------------------------- registry

constexpr uint32_t kBuckets = 17;
constexpr int kBlockEntries = 10;

// next links an entry either into its bucket's chain or into the free list, never both.
struct RegistryEntry {
  RegistryEntry* next;
  uint32_t bucket;
  GUID id;
  CScriptModule* module;
};

struct Registry {
  RegistryEntry** buckets = nullptr;
  std::vector<RegistryEntry*> blocks;
  RegistryEntry* freeList = nullptr;
  uint32_t count = 0;

  // Takes an entry from the free list, adding a block of ten when it is empty. The block is linked
  // from its last entry to its first, so block[0] is handed out first. The caller fills in every
  // field, since a reused entry still holds its old values.
  RegistryEntry* NewEntry() {
    if (!freeList) {
      auto* block = new RegistryEntry[kBlockEntries]();
      blocks.push_back(block);
      for (int i = kBlockEntries - 1; i >= 0; --i) {
        block[i].next = freeList;
        freeList = &block[i];
      }
    }
    RegistryEntry* e = freeList;
    freeList = e->next;
    return e;
  }
  // Valid only when no entry is in use: the entries live inside the blocks, so every chain and the
  // free list die with them.
  void FreeAll() {
    delete[] buckets;
    buckets = nullptr;
    for (RegistryEntry* block : blocks) delete[] block;
    blocks.clear();
    freeList = nullptr;
  }
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// A body read whole from its file.
class CScriptBodyReader : public CScriptReader {
 public:
  // m_Bytes must stay declared before m_Span: members are built in declaration order, and the span
  // points into the vector after the move.
  explicit CScriptBodyReader(std::vector<uint8_t> bytes)
      : m_Bytes(std::move(bytes)), m_Span(m_Bytes.data(), m_Bytes.size()) {}
  bool Read(void* dest, uint32_t n) override { return m_Span.Read(dest, n); }

 private:
  std::vector<uint8_t> m_Bytes;
  CScriptSpanReader m_Span;
};

}  // namespace

void SetScriptModuleFiles(IScriptModuleFiles* files) { g_files = files ? files : &g_indexFiles; }

void RegisterScriptModuleClass() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterObjectClass(SCRIPT_MODULE_CLASS_ID, CreateScriptModule);
}

// Multiplies by 33 and adds each of the 16 bytes, wrapping at 32 bits. An id of zeros ending in
// bytes 1, 2 gives 1 * 33 + 2 = 35, and 35 % 17 is bucket 1.
uint32_t ScriptModuleRegistry::Hash(const GUID& id) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&id);
  uint32_t h = 0;
  for (int i = 0; i < 16; ++i) h = h * 33 + b[i];
  return h % kBuckets;
}

// Adds no reference; a caller that keeps the result must add its own. There are no buckets before
// the first registration or after the last removal.
CScriptModule* ScriptModuleRegistry::Find(const GUID& id) {
  Registry& r = TheRegistry();
  if (!r.buckets) return nullptr;
  for (RegistryEntry* e = r.buckets[Hash(id)]; e; e = e->next)
    if (e->id == id) return e->module;
  return nullptr;
}

void ScriptModuleRegistry::Register(const GUID& id, CScriptModule* module) {
  Registry& r = TheRegistry();
  if (!r.buckets) r.buckets = new RegistryEntry*[kBuckets]();
  uint32_t bucket = Hash(id);
  // Repointing an entry leaves the count alone and does not touch the module it pointed to before,
  // which lives on for its holders but can no longer be found by id.
  for (RegistryEntry* e = r.buckets[bucket]; e; e = e->next)
    if (e->id == id) {
      e->module = module;
      return;
    }
  RegistryEntry* e = r.NewEntry();
  e->bucket = bucket;
  e->id = id;
  e->module = module;
  e->next = r.buckets[bucket];
  r.buckets[bucket] = e;
  ++r.count;
}

// Searches the bucket of the module's current id, so it must run before m_Id changes. Matching is
// by pointer: a module whose entry was repointed to a newer one finds nothing and leaves the newer
// one registered.
void ScriptModuleRegistry::Unregister(CScriptModule* module) {
  Registry& r = TheRegistry();
  if (!r.buckets) return;
  // link is the address of the pointer that leads to the entry, so the head of a chain and a later
  // entry are unlinked the same way.
  RegistryEntry** link = &r.buckets[Hash(module->Id())];
  for (; *link; link = &(*link)->next) {
    if ((*link)->module != module) continue;
    RegistryEntry* e = *link;
    *link = e->next;
    e->next = r.freeList;
    r.freeList = e;
    if (--r.count == 0) r.FreeAll();
    return;
  }
}

uint32_t ScriptModuleRegistry::Count() { return TheRegistry().count; }
bool ScriptModuleRegistry::HasBuckets() { return TheRegistry().buckets != nullptr; }

// The list is a copy, so the registry may change while a caller walks it; the pointers carry no
// references.
std::vector<CScriptModule*> ScriptModuleRegistry::Modules() {
  std::vector<CScriptModule*> out;
  Registry& r = TheRegistry();
  if (!r.buckets) return out;
  for (uint32_t b = 0; b < kBuckets; ++b)
    for (RegistryEntry* e = r.buckets[b]; e; e = e->next) out.push_back(e->module);
  return out;
}

// ---------------------------------------------------------------- modules

CScriptModule::CScriptModule()
    : m_Loaded(std::make_unique<CScriptImage>()), m_File(std::make_unique<CScriptImage>()) {}

CScriptModule::~CScriptModule() {
  ScriptModuleRegistry::Unregister(this);
  // Code that is still on the guest stack is freed after the outermost call.
  ReplaceImages(nullptr, nullptr);
}

// A null argument becomes an empty image, so Loaded() and FileImage() always have something to
// dereference. The old images move into shared pointers, which keeps the deferred closure
// copyable, and are freed only when it runs.
void CScriptModule::ReplaceImages(std::unique_ptr<CScriptImage> loaded, std::unique_ptr<CScriptImage> file) {
  std::shared_ptr<CScriptImage> oldLoaded(m_Loaded.release()), oldFile(m_File.release());
  m_Loaded = loaded ? std::move(loaded) : std::make_unique<CScriptImage>();
  m_File = file ? std::move(file) : std::make_unique<CScriptImage>();
  x86::Cpu::Main().DeferUntilIdle([oldLoaded, oldFile]() mutable {
    oldLoaded.reset();
    oldFile.reset();
  });
}

// Both outputs are set only on success, so a refused body leaves the caller's module as it was.
bool CScriptModule::BuildImages(CScriptReader* in, std::unique_ptr<CScriptImage>* loaded,
                                std::unique_ptr<CScriptImage>* file) {
  auto l = std::make_unique<CScriptImage>();
  auto f = std::make_unique<CScriptImage>();
  if (!l->Read(in)) {
    ModuleLog("body", "bad magic, version or truncated");
    return false;
  }
  std::string why;
  // Table checks come before relocation, which binds against the same native table whose size is
  // passed here.
  if (!l->Check(uint32_t(ScriptNativeTable().size()), &why)) {
    ModuleLog("tables", why);
    return false;
  }
  // The copy must be taken before Relocate changes l: it is what gets written into saves.
  if (!f->CopyFrom(*l)) {
    ModuleLog("copy", "no code storage");
    return false;
  }
  l->Relocate(ScriptNativeTable());
  *loaded = std::move(l);
  *file = std::move(f);
  return true;
}

// An unreadable file leaves the module's images alone, while a body that is refused empties them.
// The id and the registration are left to the caller.
int CScriptModule::LoadById(CScriptModule* module, const GUID& id) {
  std::vector<uint8_t> body;
  if (!g_files || !g_files->ReadBody(id, &body)) return 0;
  CScriptBodyReader in(std::move(body));
  std::unique_ptr<CScriptImage> loaded, file;
  if (!BuildImages(&in, &loaded, &file)) {
    module->ReplaceImages(nullptr, nullptr);
    return 0;
  }
  module->ReplaceImages(std::move(loaded), std::move(file));
  return 1;
}

CScriptModule* CScriptModule::Acquire(const GUID& id) {
  RegisterScriptModuleClass();
  if (CScriptModule* found = ScriptModuleRegistry::Find(id)) {
    found->AddRef();
    return found;
  }
  auto* module = new CScriptModule();
  // The module gets its id and registry entry only after a successful load, so a failed one can be
  // deleted directly without anyone having found it. On success the caller owns the creation
  // reference.
  if (!LoadById(module, id)) {
    delete module;
    return nullptr;
  }
  module->m_Id = id;
  ScriptModuleRegistry::Register(id, module);
  return module;
}

CScriptModule* CScriptModule::AcquireByPath(const char* path) {
  GUID id;
  if (!g_files || !path || !g_files->GuidOfPath(path, &id)) return nullptr;
  return Acquire(id);
}

int32_t CScriptModule::Release(CScriptModule* module) {
  return module ? module->CRefObject::Release() : 0;
}

// Reads just the first 8 bytes, magic then version. A file that passes can still be refused by the
// table checks when it is loaded.
bool CScriptModule::IsValidFileById(const GUID& id) {
  std::vector<uint8_t> body;
  if (!g_files || !g_files->ReadBody(id, &body, 8) || body.size() < 8) return false;
  uint32_t magic, version;
  std::memcpy(&magic, body.data(), 4);
  std::memcpy(&version, body.data() + 4, 4);
  return magic == SCRIPT_MODULE_MAGIC && version == SCRIPT_MODULE_VERSION;
}

bool IsValidScriptFile(const char* path) {
  GUID id;
  return g_files && path && g_files->GuidOfPath(path, &id) && CScriptModule::IsValidFileById(id);
}

bool ReadScriptFileBody(const char* path, std::vector<uint8_t>* body) {
  GUID id;
  // IsValidScriptFile runs first and also rules out a null path or source for the calls after it.
  return IsValidScriptFile(path) && g_files->GuidOfPath(path, &id) && g_files->ReadBody(id, body);
}

// Record layout: count at 0, id at 4, file image from 20. LoadFromArchive reads the same order.
void CScriptModule::SaveToArchive(CScriptWriter* out) {
  uint8_t count[4];
  std::memcpy(count, &m_nRefCount, 4);
  out->Write(count, 4);
  out->Write(&m_Id, 16);
  m_File->Write(out);
}

// Members change only after the whole body has been accepted, so a failed read leaves the module
// and the registry untouched.
int CScriptModule::LoadFromArchive(CScriptReader* in) {
  int32_t count;
  GUID id;
  if (!in->Read(&count, 4) || !in->Read(&id, 16)) return 0;
  std::unique_ptr<CScriptImage> loaded, file;
  if (!BuildImages(in, &loaded, &file)) return 0;
  (void)count;  // kept in the format; the holders that read the module count
  m_CreationRefUnclaimed = true;
  m_Id = id;
  ReplaceImages(std::move(loaded), std::move(file));
  // The saved copy wins over a module of the same id loaded before.
  ScriptModuleRegistry::Register(id, this);
  return 1;
}

int32_t CScriptModule::ReloadIfChanged(CScriptModule* module) {
  uint64_t oldTime = 0, newTime = 0;
  GUID newId;
  if (!g_files || !g_files->Refresh(module->m_Id, &oldTime, &newId, &newTime))
    return SCRIPT_RELOAD_UNREADABLE;
  if (newId == module->m_Id && oldTime == newTime) return SCRIPT_RELOAD_UNCHANGED;
  std::vector<uint8_t> body;
  if (!g_files->ReadBody(newId, &body)) return SCRIPT_RELOAD_UNREADABLE;
  CScriptBodyReader in(std::move(body));
  std::unique_ptr<CScriptImage> loaded, file;
  if (!BuildImages(&in, &loaded, &file)) return SCRIPT_RELOAD_UNREADABLE;
  // Existing instances keep their data block and current state index across a reload, so the data
  // size and the number of states must both match.
  if (loaded->m_InstanceDataSize != module->m_Loaded->m_InstanceDataSize ||
      loaded->m_States.size() != module->m_Loaded->m_States.size())
    return SCRIPT_RELOAD_INCOMPATIBLE;
  // The same module object stays, so every instance runs the new code from
  // its next call on.
  ScriptModuleRegistry::Unregister(module);
  module->ReplaceImages(std::move(loaded), std::move(file));
  // The id changes between Unregister and Register because the registry finds the bucket from it;
  // changed earlier, the old entry could be missed and stay behind.
  module->m_Id = newId;
  ScriptModuleRegistry::Register(newId, module);
  return SCRIPT_RELOAD_DONE;
}

int32_t ReloadChangedScriptModules() {
  int32_t reloaded = 0;
  // Walks a copy of the list, since each successful reload unlinks and relinks an entry.
  for (CScriptModule* module : ScriptModuleRegistry::Modules())
    if (CScriptModule::ReloadIfChanged(module) == SCRIPT_RELOAD_DONE) ++reloaded;
  return reloaded;
}

// With three holders the count goes 1, 2, 3: the first only clears the flag, the others add a
// reference.
void CScriptModule::HoldFromSave() {
  if (m_CreationRefUnclaimed) m_CreationRefUnclaimed = false;
  else AddRef();
}

void CScriptModule::DropUnclaimedFromSave(CScriptModule* module) {
  if (!module || !module->m_CreationRefUnclaimed) return;
  module->m_CreationRefUnclaimed = false;
  Release(module);
}

void CScriptModuleRef::Set(CScriptModule* module) {
  // The new reference is taken before the old one is released; setting the same module again could
  // otherwise drop its count to 0 and delete it.
  if (module) module->AddRef();
  CScriptModule* old = m_Module;
  m_Module = module;
  if (old) CScriptModule::Release(old);
}

void CScriptModuleRef::Reset() { Set(nullptr); }

int CScriptModule::LoadFromArchive(CStream* stream) {
  CScriptStreamReader in(stream);
  if (LoadFromArchive(&in)) return 1;
  // A damaged embedded module fails the whole read.
  if (stream->m_State == STREAM_OK) stream->m_State = STREAM_ERROR;
  return 0;
}

void CScriptModule::SaveToArchive(CStream* stream) {
  CScriptStreamWriter out(stream);
  SaveToArchive(&out);
}
