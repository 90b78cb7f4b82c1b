// Script instances: one running script of one owner. The block lives in guest
// memory because compiled code reaches the owner three words before its data:
//   +0 owner handle, +4 countdown, +8 module word, +12 instance data.
// Data word 0 is the current state index, word 1 the creation value (the
// script's loop budget).
#pragma once

#include <cstdint>

#include "game/script/script_module.h"
#include "platform/x86/x86_cpu.h"

class CObjectStream;
class CWString;

// The stream of the serialize entry that is running; the $Serialize members
// read or write through it (load mode when its mode has the read bit). Save
// and Load set it only around that entry: outside it there is none and the
// hooks do nothing.
void SetScriptArchive(CObjectStream* archive);
CObjectStream* GetScriptArchive();

constexpr int32_t SCRIPT_LOOP_BUDGET_SESSION = 0x20000;
constexpr int32_t SCRIPT_LOOP_BUDGET_OBJECT = 0x4000;

class CScriptInstance {
 public:
  enum : int32_t { ENTRY_CREATE = 0, ENTRY_DESTROY = 1, ENTRY_SERIALIZE = 2 };

  // Takes a reference on the module and calls entry 0; null when the module
  // is null or no guest memory is left.
  static CScriptInstance* Create(CScriptModule* module, uint32_t ownerHandle, int32_t creationValue);
  // No module, no owner, data zero-filled, word 1 = 0x4000.
  static CScriptInstance* CreateEmpty(uint32_t dataSize);
  // Calls entry 1 and releases the module; the object goes once its own
  // calls have returned, the block once no script call runs.
  static void Destroy(CScriptInstance* instance);

  void SetState(int32_t state, int32_t delay);
  void Tick();

  // Entries (up to 6 arguments), events with a result (up to 9) and events
  // without one (up to 5). Missing code gives 0 and calls nothing.
  template <class... A>
  uint32_t CallEntry(int32_t entry, A... args) {
    static_assert(sizeof...(A) <= 6, "entries take at most 6 arguments");
    const uint32_t words[] = {DataAddress(), uint32_t(args)...};
    return CallCode(EntryCode(entry), words, uint32_t(sizeof...(A)) + 1);
  }
  template <class... A>
  uint32_t RaiseEventResult(int32_t event, A... args) {
    static_assert(sizeof...(A) <= 9, "events take at most 9 arguments");
    const uint32_t words[] = {DataAddress(), uint32_t(args)...};
    return CallCode(EventCode(event), words, uint32_t(sizeof...(A)) + 1);
  }
  bool HasEvent(int32_t event) const { return EventCode(event) != 0; }
  template <class... A>
  void RaiseEvent(int32_t event, A... args) {
    static_assert(sizeof...(A) <= 5, "events without a result take at most 5 arguments");
    RaiseEventResult(event, args...);
  }

  // Saving and loading through the object archive: a presence word, the
  // instance-data size, the module (embedded at its first reference), the
  // countdown, then whatever the script's serialize entry writes.
  static void Save(CObjectStream* archive, CScriptInstance* instance);
  // 1 with the instance (or null when none was saved); 0 when the record
  // cannot be used: no module, or a data size other than the module's.
  static int Load(CObjectStream* archive, uint32_t ownerHandle, CScriptInstance** out);

  // Entry choices (rows of the module's entry table).
  int32_t GetChoiceIndex(int32_t row) const;
  int GetChoiceText(int32_t row, CWString& out) const;
  int GetChoiceTextAt(int32_t row, int32_t choice, CWString& out) const;
  int IsChoiceValid(int32_t row, int32_t choice) const;
  int32_t GetChoiceValue(int32_t row) const;
  int32_t GetEntryTitleValue(int32_t row) const;
  int32_t GetEntryValue(int32_t row) const;
  int32_t HasEntryFlag2(int32_t row) const;

  CScriptModule* Module() const { return m_Module.Get(); }
  uint32_t BlockAddress() const { return m_Block; }
  uint32_t DataAddress() const { return m_Block + 12; }
  uint32_t DataSize() const { return m_DataSize; }
  uint32_t Owner() const { return Word(0); }
  void SetOwner(uint32_t handle) { SetWord(0, handle); }
  int32_t Countdown() const { return int32_t(Word(4)); }
  void SetCountdown(int32_t value) { SetWord(4, uint32_t(value)); }
  int32_t State() const { return int32_t(Word(12)); }
  int32_t CreationValue() const { return int32_t(Word(16)); }
  void SetCreationValue(int32_t value) { SetWord(16, uint32_t(value)); }

 private:
  CScriptInstance() = default;
  ~CScriptInstance();
  static CScriptInstance* Allocate(uint32_t dataSize);
  void AttachModule(CScriptModule* module);

  uint32_t Word(uint32_t offset) const;
  void SetWord(uint32_t offset, uint32_t value);
  uint32_t EntryCode(int32_t entry) const;
  uint32_t EventCode(int32_t event) const;
  uint32_t StateCode(int32_t state) const;
  uint32_t CallCode(uint32_t code, const uint32_t* words, uint32_t count);

  void DeleteIfDone();

  uint32_t m_Block = 0;
  uint32_t m_DataSize = 0;
  int32_t m_Busy = 0;   // calls of this instance on the host stack
  bool m_Dead = false;  // destroyed while busy
  CScriptModuleRef m_Module;
};
