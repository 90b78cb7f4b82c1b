// The general natives of the global scope: square root, the scripts' random
// numbers, on-screen tracing and its silent counterparts, and the int
// variables' save hook.
#include <cstddef>
#include <cstdio>

#include "engine/Misc/int_math.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/refobject.h"
#include "game/script/script_array.h"
#include "game/script/script_errors.h"
#include "game/script/script_instance.h"
#include "game/script/script_native.h"
#include "game/script_api/script_library.h"
#include "game/script_api/script_natives.h"

namespace general_natives {

// Gives scripts a square root, a random draw, tracing and the save hook of int variables. The
// Trace functions format a value and hand it to Print, which passes it to whatever screen printer
// is set; the Debug functions accept the same kinds of argument and print nothing. Object tracing
// also needs the position query kept here, null until SetScriptObjectPosition installs one.
ScriptObjectPositionFn g_position = nullptr;

void Print(const char* text) {
  if (ScriptScreenPrintFn print = GetScriptScreenPrint()) print(text);
}

}  // namespace general_natives

void SetScriptObjectPosition(ScriptObjectPositionFn query) { general_natives::g_position = query; }

namespace ScriptGeneral {

int32_t Sqrt(int32_t n) { return n < 0 ? 0 : int32_t(ISqrt(uint32_t(n))); }

// Yields 0 to n - 1 from a 15-bit draw, so the result never exceeds 32767. With state 1 the new
// state is 2745024, its upper half is 41, and n = 10 gives 1. For n <= 0 it returns before the
// state moves, so no draw is used up.
int32_t Rand(int32_t n) {
  if (n <= 0) return 0;
  // Stream 1 advanced in place: no trace hook, as the game's draws call it.
  uint32_t& state = g_RandomStreams[0];
  state = state * 214013u + 2531011u;
  return int32_t((state >> 16) & 0x7FFF) % n;
}

// var is a guest address, and the archive's direction decides whether it is loaded or saved. A
// failed read leaves the variable as it was.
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

int32_t DebugValue() { return 0; }

void TraceObject(uint32_t handle) {
  CRefObject* object = handle ? ScriptArrays::GetUnitBinding().resolve(handle) : nullptr;
  int32_t x = 0, y = 0;
  char text[32];
  // Both bits of 0x5 must be set and the query must succeed; otherwise "(null)" is printed even
  // for an existing object.
  if (object && (object->GetClassID() & 0x5) == 0x5 && general_natives::g_position &&
      general_natives::g_position(object, &x, &y))
    std::snprintf(text, sizeof text, "(0x%04X,0x%04X)", unsigned(x & 0xFFFF), unsigned(y & 0xFFFF));
  else
    std::snprintf(text, sizeof text, "(null)");
  general_natives::Print(text);
}

void DebugObject(uint32_t handle) {
  if (CRefObject* object = handle ? ScriptArrays::GetUnitBinding().resolve(handle) : nullptr)
    (void)object->GetClassID();
}

void TraceInt(int32_t a) {
  char text[16];
  // 2560 prints as "2560" and 2561 as "0x0A01"; negative values stay decimal.
  if (a <= 2560) std::snprintf(text, sizeof text, "%d", a);
  else std::snprintf(text, sizeof text, "0x%04X", unsigned(a));
  general_natives::Print(text);
}

void DebugInt(int32_t) {}

void Trace(ScriptText s) { general_natives::Print(s.c_str()); }

void DebugString(ScriptText) {}

}  // namespace ScriptGeneral

void BindGeneralNatives(ScriptNativeBinder& b) {
  using namespace ScriptGeneral;
  b.Bind(21, ScriptNative<Sqrt>());
  b.Bind(22, ScriptNative<Rand>());
  b.Bind(23, ScriptNative<SerializeInt>());
  b.Bind(24, ScriptNative<DebugValue>());
  b.Bind(25, ScriptNative<TraceObject>());
  b.Bind(26, ScriptNative<DebugObject>());
  b.Bind(27, ScriptNative<TraceInt>());
  b.Bind(28, ScriptNative<DebugInt>());
  b.Bind(29, ScriptNative<Trace>());
  b.Bind(30, ScriptNative<DebugString>());
}
