// Lifecycle hooks of the handle classes: world and mission save nothing,
// players are saved as object references and not counted, units (and every
// unit kind, which share these bodies) hold one counted reference per
// variable and are saved through the counted-reference read and write.
#include <cstddef>
#include <string_view>

#include "engine/Misc/object_stream.h"
#include "engine/Misc/refobject.h"
#include "game/script/script_array.h"
#include "game/script/script_handles.h"
#include "game/script/script_instance.h"
#include "game/script_api/script_library.h"
#include "game/script_api/script_natives.h"

namespace handle_hooks {

// Saves, loads and counts the object handles held in script variables. BindHandleHooks walks the
// native table and attaches a body to each hook by class and name. The serializers turn a handle
// in guest memory into an object reference in the archive and back, players through g_players and
// units through the array code's unit binding. UnitAddRef and UnitRelease keep the unit's own
// count in step with the script references noted in the handle table.
CSerializable* DefaultResolve(uint32_t handle) { return ScriptHandles().Get<CSerializable>(handle); }
uint32_t DefaultHandleOf(CSerializable* player) { return ScriptHandles().HandleOf(player); }
const ScriptPlayerBinding kDefault = {DefaultResolve, DefaultHandleOf};
// Never null: it starts at the default and SetScriptPlayerBinding puts the default back for null.
// Only the pointer is kept, so an installed binding must outlive its use.
const ScriptPlayerBinding* g_players = &kDefault;

bool ReadVar(uint32_t var, uint32_t* value) {
  x86::GuestMemory& mem = x86::GuestMemory::Get();
  return mem.IsCommitted(var, 4) && mem.Read32(var, value);
}
// Makes no check of its own; the serializers call it only after ReadVar has succeeded on the same
// address.
void WriteVar(uint32_t var, uint32_t value) { x86::GuestMemory::Get().Write32(var, value); }

}  // namespace handle_hooks

void SetScriptPlayerBinding(const ScriptPlayerBinding* binding) {
  handle_hooks::g_players = binding ? binding : &handle_hooks::kDefault;
}

CSerializable* ResolveScriptPlayer(uint32_t handle) { return handle ? handle_hooks::g_players->resolve(handle) : nullptr; }
uint32_t ScriptPlayerHandle(CSerializable* player) { return player ? handle_hooks::g_players->handleOf(player) : 0; }

namespace ScriptHandleHooks {

void IgnoreSerialize(uint32_t) {}

void PlayerSerialize(uint32_t var) {
  using namespace handle_hooks;
  CObjectStream* archive = GetScriptArchive();
  uint32_t handle = 0;
  if (!archive || !ReadVar(var, &handle)) return;
  if (!archive->IsReading()) {
    archive->WriteObjectRef(handle ? g_players->resolve(handle) : nullptr);
    return;
  }
  CSerializable* player = archive->ReadObjectRef();
  // A failed read or a null reference stores 0, so no handle from before the load survives.
  WriteVar(var, archive->IsOk() && player ? g_players->handleOf(player) : 0);
}

void PlayerAddRef(uint32_t) {}
void PlayerRelease(uint32_t) {}

void UnitSerialize(uint32_t var) {
  using namespace handle_hooks;
  CObjectStream* archive = GetScriptArchive();
  uint32_t handle = 0;
  if (!archive || !ReadVar(var, &handle)) return;
  const ScriptArrays::UnitBinding& units = ScriptArrays::GetUnitBinding();
  if (!archive->IsReading()) {
    archive->WriteObjectRef(handle ? units.resolve(handle) : nullptr);
    return;
  }
  // The variable's old reference is dropped and the variable zeroed before the new object is read,
  // so it never names a unit it no longer counts.
  UnitRelease(handle);
  WriteVar(var, 0);
  CSerializable* read = archive->ReadObjectRef();
  auto* unit = archive->IsOk() ? dynamic_cast<CRefObject*>(read) : nullptr;
  if (read && !unit) archive->RefuseRead(read);  // not a unit: damaged
  WriteVar(var, unit ? UnitAddRef(units.handleOf(unit)) : 0);  // the variable's reference
}

// Returns the handle unchanged even when it resolves to nothing.
uint32_t UnitAddRef(uint32_t handle) {
  if (CRefObject* unit = handle ? ScriptArrays::GetUnitBinding().resolve(handle) : nullptr) {
    unit->AddRef();
    ScriptHandles().TakeScriptRef(handle);
  }
  return handle;
}

// Only a reference a script variable took may be dropped: a handle the
// script never counted (or counted fewer times) is left alone.
void UnitRelease(uint32_t handle) {
  CRefObject* unit = handle ? ScriptArrays::GetUnitBinding().resolve(handle) : nullptr;
  // With one reference taken and two releases, only the first reaches the unit; the second finds
  // nothing to drop.
  if (unit && ScriptHandles().DropScriptRef(handle)) unit->Release();
}

}  // namespace ScriptHandleHooks

void BindHandleHooks(ScriptNativeBinder& b) {
  using namespace ScriptHandleHooks;
  for (int32_t i = 0; i < SCRIPT_NATIVE_COUNT; ++i) {
    const ScriptNativeInfo& info = *ScriptNativeIndex(i);
    if (info.mode != SRM_HOOK) continue;
    const std::string_view name(info.name);
    // The range test relies on the unit kinds standing together in the class enum, between these
    // two ends.
    const bool unit = info.cls == SC_UNIT || (info.cls >= SC_BUILD_ROBOT && info.cls <= SC_TRANSPORTER);
    if (info.cls == SC_WORLD || info.cls == SC_MISSION) {
      if (name == "$Serialize") b.Bind(i, ScriptNative<IgnoreSerialize>());
    } else if (info.cls == SC_PLAYER) {
      if (name == "$Serialize") b.Bind(i, ScriptNative<PlayerSerialize>());
      if (name == "$AddRef") b.Bind(i, ScriptNative<PlayerAddRef>());
      if (name == "$Release") b.Bind(i, ScriptNative<PlayerRelease>());
    } else if (unit) {
      if (name == "$Serialize") b.Bind(i, ScriptNative<UnitSerialize>());
      if (name == "$AddRef") b.Bind(i, ScriptNative<UnitAddRef>());
      if (name == "$Release") b.Bind(i, ScriptNative<UnitRelease>());
    }
  }
}
