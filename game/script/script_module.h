// Loaded script modules: one relocated, bound image per module file, shared
// by file id with reference counts, saved inside saves and replaced in place
// when its file changes (hot reload).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Misc/guid.h"
#include "engine/Misc/refobject.h"
#include "game/script/script_image.h"

constexpr uint32_t SCRIPT_MODULE_CLASS_ID = 0x12;

// Hot reload results.
enum : int32_t {
  SCRIPT_RELOAD_DONE = 1,
  SCRIPT_RELOAD_UNCHANGED = 111,
  SCRIPT_RELOAD_INCOMPATIBLE = 333,
  SCRIPT_RELOAD_UNREADABLE = 999,
};

// How modules reach their files: by file GUID through the file index.
class IScriptModuleFiles {
 public:
  virtual ~IScriptModuleFiles() = default;
  // The GUID of the file at path; false when it is not indexed.
  virtual bool GuidOfPath(const char* path, GUID* id) = 0;
  // The body of the file with that GUID (what follows its written-file
  // header), at most maxBytes of it.
  virtual bool ReadBody(const GUID& id, std::vector<uint8_t>* body, uint32_t maxBytes = 0xFFFFFFFF) = 0;
  // Re-indexes the file of id: the time the index held, and the GUID and
  // time its header has now. False when the file is no longer indexed.
  virtual bool Refresh(const GUID& id, uint64_t* oldTime, GUID* newId, uint64_t* newTime) = 0;
};
// Null restores the program's file index as the source.
void SetScriptModuleFiles(IScriptModuleFiles* files);

// Registers the module class (0x12) with the object stream's factory list so
// saves that embed modules can be read; the game calls it at start-up and the
// first acquisition does too.
void RegisterScriptModuleClass();

// A counted, saved object: the object stream embeds it at its first
// reference (Load and Save are its archive operations).
class CScriptModule : public CRefObject {
 public:
  CScriptModule();
  ~CScriptModule() override;

  void Load(CStream* stream) override { LoadFromArchive(stream); }
  void Save(CStream* stream) override { SaveToArchive(stream); }
  uint32_t GetClassID() const override { return SCRIPT_MODULE_CLASS_ID; }
  int LoadFromArchive(CStream* stream);
  void SaveToArchive(CStream* stream);
  int LoadFromArchive(CScriptReader* in);
  void SaveToArchive(CScriptWriter* out);

  static CScriptModule* AcquireByPath(const char* path);
  static CScriptModule* Acquire(const GUID& id);
  // Remaining count; at 0 the module is unregistered and deleted (its code
  // storage only once no script call runs).
  static int32_t Release(CScriptModule* module);
  static int LoadById(CScriptModule* module, const GUID& id);
  static int32_t ReloadIfChanged(CScriptModule* module);
  static bool IsValidFileById(const GUID& id);

  // A holder that keeps a module it read from a save calls this once. The
  // reference count a save holds is not trusted (a count too low would free
  // a module in use): a module read from an archive keeps the one reference
  // it was created with for the first such holder, and later holders add
  // their own, so the count is the number of holders.
  void HoldFromSave();
  // A reader that refuses the module drops the creation reference when no
  // holder claimed it (the module may go).
  static void DropUnclaimedFromSave(CScriptModule* module);

  const GUID& Id() const { return m_Id; }
  CScriptImage& Loaded() { return *m_Loaded; }
  CScriptImage& FileImage() { return *m_File; }
  const char* GetString(int32_t i) const { return m_Loaded->GetString(i); }

 private:
  // Read, check, copy and relocate a body into fresh images.
  static bool BuildImages(CScriptReader* in, std::unique_ptr<CScriptImage>* loaded,
                          std::unique_ptr<CScriptImage>* file);
  void ReplaceImages(std::unique_ptr<CScriptImage> loaded, std::unique_ptr<CScriptImage> file);

  std::unique_ptr<CScriptImage> m_Loaded;
  GUID m_Id = {};
  std::unique_ptr<CScriptImage> m_File;
  bool m_CreationRefUnclaimed = false;
};

bool IsValidScriptFile(const char* path);
// The whole compiled file of a valid script module named by its index path.
bool ReadScriptFileBody(const char* path, std::vector<uint8_t>* body);
int32_t ReloadChangedScriptModules();

// Holder of one module reference (an instance's module).
class CScriptModuleRef {
 public:
  CScriptModuleRef() = default;
  ~CScriptModuleRef() { Reset(); }
  CScriptModuleRef(const CScriptModuleRef&) = delete;
  CScriptModuleRef& operator=(const CScriptModuleRef&) = delete;
  void Set(CScriptModule* module);
  void Reset();
  CScriptModule* Get() const { return m_Module; }

 private:
  CScriptModule* m_Module = nullptr;
};

// The registry: file id -> module, 17 buckets, entries from a small pool.
class ScriptModuleRegistry {
 public:
  static CScriptModule* Find(const GUID& id);
  // Points an existing entry of id at module, else adds one.
  static void Register(const GUID& id, CScriptModule* module);
  // Removes the entry that points at this module.
  static void Unregister(CScriptModule* module);
  static uint32_t Count();
  static bool HasBuckets();
  static std::vector<CScriptModule*> Modules();  // in bucket order
  static uint32_t Hash(const GUID& id);
};
