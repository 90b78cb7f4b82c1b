/*
 * Runs script instances: each owns a guest memory block and refers to a module whose entry, event
 * and state code it calls on the emulated CPU. The block is a 12-byte header followed by the
 * script's data, whose first word is the current state. All calls into script code pass through
 * CallCode, where a busy count keeps the object alive while its own code is running. Save and Load
 * store the module reference and countdown and leave the remaining data to the script's serialize
 * entry.
 */
#include "game/script/script_instance.h"

#include "engine/Misc/cstring.h"
#include "engine/Misc/object_stream.h"
#include "game/script/entry_choice.h"
#include "game/script/script_errors.h"

namespace {

CObjectStream* g_scriptArchive = nullptr;

// Largest instance data a save may ask for before its module is checked.
constexpr uint32_t kMaxInstanceData = 64u << 20;

x86::GuestMemory& Guest() { return x86::GuestMemory::Get(); }

// The archive is reachable by the hooks only while a serialize entry runs:
// the stream may be gone once the save or load returns.
class ArchiveScope {
 public:
  // Keeping the previous archive lets scopes nest: an inner save or load restores the outer one
  // when it ends.
  explicit ArchiveScope(CObjectStream* archive) : m_Previous(g_scriptArchive) { g_scriptArchive = archive; }
  ~ArchiveScope() { g_scriptArchive = m_Previous; }
  ArchiveScope(const ArchiveScope&) = delete;
  ArchiveScope& operator=(const ArchiveScope&) = delete;

 private:
  CObjectStream* m_Previous;
};

}  // namespace

void SetScriptArchive(CObjectStream* archive) { g_scriptArchive = archive; }
CObjectStream* GetScriptArchive() { return g_scriptArchive; }

// The size limit is tested before 12 is added, so the sum cannot wrap. Null means too large or no
// guest memory.
CScriptInstance* CScriptInstance::Allocate(uint32_t dataSize) {
  if (dataSize > kMaxInstanceData) return nullptr;
  uint32_t block = Guest().Alloc(12 + dataSize);
  if (!block) return nullptr;
  auto* instance = new CScriptInstance();
  instance->m_Block = block;
  instance->m_DataSize = dataSize;
  return instance;
}

CScriptInstance::~CScriptInstance() {
  // The block may still be on the guest stack of a running call.
  uint32_t block = m_Block;
  // The lambda captures the block address by value, because this object is gone by the time it
  // runs.
  if (block) x86::Cpu::Main().DeferUntilIdle([block] { x86::GuestMemory::Get().Free(block); });
}

// The header word at offset 8 tells whether a module is attached and has to change together with
// m_Module.
void CScriptInstance::AttachModule(CScriptModule* module) {
  m_Module.Set(module);
  SetWord(8, module ? 1u : 0u);
}

CScriptInstance* CScriptInstance::Create(CScriptModule* module, uint32_t ownerHandle, int32_t creationValue) {
  if (!module) return nullptr;
  int32_t size = module->Loaded().m_InstanceDataSize;
  // At least 8 data bytes are allocated even when the module asks for less, so the state word at
  // offset 12 is inside the block.
  CScriptInstance* instance = Allocate(uint32_t(size < 8 ? 8 : size));
  if (!instance) return nullptr;
  instance->AttachModule(module);
  // Owner, creation value and countdown are set before the create entry runs, so the script can
  // already use them there.
  instance->SetOwner(ownerHandle);
  instance->SetCreationValue(creationValue);
  instance->SetCountdown(0);
  instance->CallEntry(ENTRY_CREATE);
  return instance;
}

// No module is attached and no entry runs; Load does both afterwards.
CScriptInstance* CScriptInstance::CreateEmpty(uint32_t dataSize) {
  CScriptInstance* instance = Allocate(dataSize < 8 ? 8 : dataSize);
  if (instance) instance->SetCreationValue(SCRIPT_LOOP_BUDGET_OBJECT);
  return instance;
}

void CScriptInstance::Destroy(CScriptInstance* instance) {
  if (!instance) return;
  if (instance->m_Dead) return;
  // The destroy entry goes through CallCode, which ends in DeleteIfDone. The extra count keeps
  // this object in place until the lines below are finished.
  ++instance->m_Busy;
  instance->CallEntry(ENTRY_DESTROY);
  instance->m_Module.Reset();
  instance->m_Dead = true;
  --instance->m_Busy;
  instance->DeleteIfDone();
}

void CScriptInstance::DeleteIfDone() {
  // A native may destroy the instance whose code called it: the object
  // stays until its own calls have returned.
  if (m_Dead && m_Busy == 0) delete this;
}

uint32_t CScriptInstance::Word(uint32_t offset) const {
  uint32_t v = 0;
  Guest().Read32(m_Block + offset, &v);
  return v;
}

void CScriptInstance::SetWord(uint32_t offset, uint32_t value) { Guest().Write32(m_Block + offset, value); }

// The result 0 covers a missing module, an index out of range and an entry that is not
// implemented. CallCode turns it into a call that does nothing.
uint32_t CScriptInstance::EntryCode(int32_t entry) const {
  CScriptModule* module = m_Module.Get();
  if (!module || entry < 0 || size_t(entry) >= module->Loaded().m_Entries.size()) return 0;
  return module->Loaded().m_Entries[size_t(entry)].code;
}

uint32_t CScriptInstance::EventCode(int32_t event) const {
  CScriptModule* module = m_Module.Get();
  if (!module || event < 0 || size_t(event) >= module->Loaded().m_Events.size()) return 0;
  return module->Loaded().m_Events[size_t(event)];
}

uint32_t CScriptInstance::StateCode(int32_t state) const {
  CScriptModule* module = m_Module.Get();
  if (!module || state < 0 || size_t(state) >= module->Loaded().m_States.size()) return 0;
  return module->Loaded().m_States[size_t(state)];
}

// Returns the script's EAX, or 0 after a fault, which is reported and not passed on. The object
// may be deleted on return, so a caller that still needs it must raise m_Busy around the call, as
// Tick does.
uint32_t CScriptInstance::CallCode(uint32_t code, const uint32_t* words, uint32_t count) {
  if (!code) return 0;
  // The module stays alive for the call even when a native releases it.
  CScriptModule* module = m_Module.Get();
  if (module) module->AddRef();
  ++m_Busy;
  x86::CallResult r = x86::Cpu::Main().Call(code, words, count);
  --m_Busy;
  if (!r.ok)
    ZCRuntimeError("script fault: %s at %08X (address %08X)\n", x86::FaultName(r.fault), r.eip, r.address);
  if (module) CScriptModule::Release(module);
  const uint32_t result = r.ok ? r.eax : 0;
  DeleteIfDone();  // nothing of this object is touched after it
  return result;
}

// An unknown state is ignored. A negative delay leaves the running countdown as it is.
void CScriptInstance::SetState(int32_t state, int32_t delay) {
  CScriptModule* module = m_Module.Get();
  if (!module || state < 0 || size_t(state) >= module->Loaded().m_States.size()) return;
  SetWord(12, uint32_t(state));
  if (delay >= 0) SetCountdown(delay);
}

// With a countdown of 2, two ticks only count down and the third runs the state code.
void CScriptInstance::Tick() {
  int32_t countdown = Countdown();
  if (countdown > 0) {
    SetCountdown(countdown - 1);
    return;
  }
  uint32_t code = StateCode(State());
  if (!code) return;
  const uint32_t words[] = {DataAddress()};
  // The state code may destroy this instance. The extra count makes CallCode leave the object in
  // place so that m_Dead can be read below.
  ++m_Busy;
  const int32_t next = int32_t(CallCode(code, words, 1));
  --m_Busy;
  if (m_Dead) {
    DeleteIfDone();
    return;
  }
  // The state's result is the number of ticks to wait, and it replaces any delay set during the
  // call. Zero, a negative value or a fault means that the state runs again on the next tick.
  SetCountdown(next);
}

// The record is a presence word, data size, module reference and countdown, followed by what the
// script writes. A null instance is only the word 0. The owner is not stored; Load gets it from
// its caller.
void CScriptInstance::Save(CObjectStream* archive, CScriptInstance* instance) {
  if (!archive) return;
  archive->WriteU32(instance ? 1 : 0);
  if (!instance) return;
  archive->WriteU32(instance->m_DataSize);
  RegisterScriptModuleClass();
  archive->WriteObjectRef(instance->m_Module.Get());
  archive->WriteU32(uint32_t(instance->Countdown()));
  ArchiveScope scope(archive);
  instance->CallEntry(ENTRY_SERIALIZE);
}

int CScriptInstance::Load(CObjectStream* archive, uint32_t ownerHandle, CScriptInstance** out) {
  *out = nullptr;
  uint32_t present = 0, size = 0;
  if (!archive || !archive->ReadU32(&present)) return 0;
  // A record of a null instance is a success with *out left null, so callers must test both.
  if (!present) return 1;
  if (!archive->ReadU32(&size)) return 0;
  RegisterScriptModuleClass();
  CSerializable* read = archive->ReadObjectRef();
  auto* module = dynamic_cast<CScriptModule*>(read);
  // An object of another class made by this read is the stream's to free.
  if (read && !module) archive->RefuseRead(read);
  // The script's own data follows in a form only its module knows: without
  // that module, or with another data size, the rest cannot be read safely.
  if (!module || uint32_t(module->Loaded().m_InstanceDataSize < 8 ? 8 : module->Loaded().m_InstanceDataSize) !=
                     (size < 8 ? 8 : size)) {
    // Sizes under 8 were compared as 8, matching the allocation, so a module size of 4 accepts a
    // saved size of 8. Both messages take the same two arguments.
    ZCRuntimeError(module ? "script instance refused: saved data size %u differs from its module's %d\n"
                          : "script instance refused: no module (saved data size %u, %d)\n",
                   size, module ? module->Loaded().m_InstanceDataSize : 0);
    // A refused record took no reference; others may hold the module. The
    // failed stream hands out no further references to it.
    if (archive->m_State == STREAM_OK) archive->m_State = STREAM_ERROR;
    CScriptModule::DropUnclaimedFromSave(module);
    return 0;
  }
  CScriptInstance* instance = CreateEmpty(size);
  if (!instance) return 0;
  // The hold lasts across AttachModule and is released once the instance refers to the module
  // itself.
  module->HoldFromSave();
  instance->AttachModule(module);
  CScriptModule::Release(module);
  // The create entry runs first so that the saved countdown, the owner and finally the script's
  // own data replace what it sets up.
  instance->CallEntry(ENTRY_CREATE);
  uint32_t countdown = 0;
  archive->ReadU32(&countdown);
  instance->SetCountdown(int32_t(countdown));
  instance->SetOwner(ownerHandle);
  {
    ArchiveScope scope(archive);
    instance->CallEntry(ENTRY_SERIALIZE);
  }
  *out = instance;
  return 1;
}

// ---------------------------------------------------------------- choices

int32_t CScriptInstance::GetChoiceIndex(int32_t row) const {
  // Rows are tested before the module is consulted. Without the row, index and value queries give
  // -1, and text and validity queries give 0.
  if (!ScriptEntryRowPresent(Module(), row)) return -1;
  return ScriptGetChoiceIndex(Module(), row, DataAddress(), m_DataSize);
}
int CScriptInstance::GetChoiceText(int32_t row, CWString& out) const {
  if (!ScriptEntryRowPresent(Module(), row)) return 0;
  return ScriptGetChoiceText(Module(), row, DataAddress(), m_DataSize, out);
}
int CScriptInstance::GetChoiceTextAt(int32_t row, int32_t choice, CWString& out) const {
  if (!ScriptEntryRowPresent(Module(), row)) return 0;
  // The choice is named by the caller, so the instance data is not needed, unlike in
  // GetChoiceText.
  return ScriptGetChoiceTextAt(Module(), row, choice, out);
}
int CScriptInstance::IsChoiceValid(int32_t row, int32_t choice) const {
  if (!ScriptEntryRowPresent(Module(), row)) return 0;
  return ScriptIsChoiceValid(Module(), row, choice);
}
int32_t CScriptInstance::GetChoiceValue(int32_t row) const {
  if (!ScriptEntryRowPresent(Module(), row)) return -1;
  return ScriptGetChoiceValue(Module(), row, DataAddress(), m_DataSize);
}
int32_t CScriptInstance::GetEntryTitleValue(int32_t row) const {
  if (!ScriptEntryRowPresent(Module(), row)) return -1;
  return ScriptGetTitleValue(Module(), row);
}
int32_t CScriptInstance::GetEntryValue(int32_t row) const {
  // A missing row gives 0 here, not -1 as in the title query above.
  if (!ScriptEntryRowPresent(Module(), row)) return 0;
  return ScriptGetEntryValue(Module(), row);
}
int32_t CScriptInstance::HasEntryFlag2(int32_t row) const {
  if (!ScriptEntryRowPresent(Module(), row)) return 0;
  // The result is 2 or 0, so test it for nonzero and do not compare it with 1.
  return ScriptGetEntryFlags(Module(), row) & 0x2;
}
