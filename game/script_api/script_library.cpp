// Declaration of the script library: the types, then every native of the
// index in order, each with the body its subsystem bound or the placeholder.
#include "game/script_api/script_library.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "game/script/script_decl.h"
#include "game/script/script_errors.h"

namespace script_library {

// The text a placeholder with a string result returns: empty, never freed.
uint32_t EmptyText() {
  // The initializer runs once, on the first call, and every later call returns the same guest
  // address. If Alloc gives 0, nothing is written and that 0 is what all callers get from then on.
  // Script code must treat the block as shared, since each placeholder with a string result hands
  // out this one.
  static const uint32_t text = [] {
    x86::GuestMemory& mem = x86::GuestMemory::Get();
    uint32_t at = mem.Alloc(4);
    const uint32_t zero = 0;
    if (at) mem.Write(at, &zero, 4);
    return at;
  }();
  return text;
}

// A native whose subsystem has not bound its body: it reports itself by name
// and returns its failure value, so a module calling it runs on.
uint32_t Placeholder(x86::Cpu&, const uint32_t*, const void* context) {
  // The context is the native's own index entry, stored beside the placeholder when
  // RegisterScriptLibrary fills the body table.
  const auto* info = static_cast<const ScriptNativeInfo*>(context);
  ZCReportError(info->name);
  if (info->result == SV_STRING) return EmptyText();
  // The entry's distance from entry 0 recovers the native's index, so this relies on the index
  // entries lying in one contiguous array: the entry 94 places after the first yields 94.
  return uint32_t(ScriptNativeFailureValue(int32_t(info - ScriptNativeIndex(0))));
}

// Turns a receiver mode into the two flags the declaration takes. A mode outside the enum leaves
// both outputs untouched, which is why the caller sets them to 0 first.
void Flags(const ScriptNativeInfo& info, int32_t* isStatic, int32_t* byAddress) {
  switch (info.mode) {
    case SRM_STATIC: *isStatic = 1, *byAddress = 0; return;
    case SRM_INSTANCE: *isStatic = 0, *byAddress = 0; return;
    case SRM_BY_ADDRESS: *isStatic = 0, *byAddress = 1; return;
    case SRM_STATIC_BY_ADDRESS: *isStatic = 1, *byAddress = 1; return;
    case SRM_HOOK: {
      // Reference hooks take the handle itself; the others a variable's address.
      const std::string_view name(info.name);
      *isStatic = 1;
      *byAddress = name == "$AddRef" || name == "$Release" ? 0 : 1;
      return;
    }
  }
}

// String and array members keep the declaration names of their own types
// (empty but for the hooks): the compiler names them by place.
const char* DeclName(const ScriptNativeInfo& info) {
  // Only these four classes are declared without names, so for them the order of the AddMethod
  // calls, which is index order, must not change. A leading '$' marks a hook, which keeps its name
  // even here.
  bool positional = info.cls == SC_STRING || info.cls == SC_INT_ARRAY || info.cls == SC_STRING_ARRAY ||
                    info.cls == SC_UNIT_ARRAY;
  return positional && info.name[0] != '$' ? "" : info.name;
}

// The functions scripts implement and the game calls: entry and event
// declarations per class, as "[N times ]result (args)" items split by "; ".
struct EntryList {
  ScriptClass cls;
  CScriptDecl::Variant variant;
  const char* list;
};
// DeclareEntryList gives every item an empty name, so an item is told apart only by its place
// within its class and variant; inserting or reordering items shifts all that follow. The parser
// accepts exactly one space before "(" and ", " between arguments.
const EntryList kEntryLists[] = {
    {SC_GLOBAL, CScriptDecl::ENTRY, "3 times int ()"},
    {SC_MISSION, CScriptDecl::EVENT,
     "8 times void (int, int, int, int); 8 times void (); int (); void (int); 2 times void (int, int)"},
    {SC_MISSION, CScriptDecl::ENTRY, "int (); int (int); 2 times int ()"},
    {SC_PLAYER, CScriptDecl::EVENT, "8 times void (); void (int, int); int ()"},
    {SC_PLAYER, CScriptDecl::ENTRY, "5 times int (int); 2 times int ()"},
    {SC_WORLD, CScriptDecl::EVENT,
     "8 times void (int, int, int, int); 8 times void (); 3 times void (int); void (int, int, int); void (int); "
     "void (string); 2 times void (); 2 times void (int); void (unit, unit); 2 times void (unit, unit, int); "
     "2 times void (unit, int); int (int, unit); 5 times int (); void (int); int (int, unit, int, int, unit); "
     "int (); int (int, int, int, unit, unit, unit, string, string, string)"},
    {SC_WORLD, CScriptDecl::ENTRY,
     "6 times int (int); 2 times int (); 4 times int (int, unit, unit); 4 times int (int, unit, int, int)"},
    {SC_UNIT, CScriptDecl::EVENT,
     "int (unit, int); void (); int (); void (); void (unit); "
     "int (int, int, int, unit, unit, unit, string, string, string)"},
    {SC_UNIT, CScriptDecl::ENTRY,
     "int (); 10 times int (int, int); 10 times int (unit); 10 times int (int); 20 times int (); int (unit); "
     "int (int, int); int (unit); int (); int (unit); int (int, int, int, int); int (unit); "
     "2 times int (int, int); 2 times int (int, int, int, int); 2 times int (int); 3 times int (unit); "
     "int (int, int); 2 times int (unit); int (int, int, int, int); int (unit); 2 times int (int); int (); "
     "7 times int (int); 6 times int (); 2 times int (int); int (); 6 times int (int); 3 times int (int, int); "
     "2 times int (unit); int (); int (int); int (int, int, int); int (int); int (int, int, int, int); "
     "2 times int (int, int); 3 times int ()"},
};

// Any word other than the three basic ones yields the unit class, so a misspelt type in a list is
// not reported but declared as a unit.
CScriptType* NamedType(const ScriptLibrary& l, std::string_view name) {
  if (name == "int") return l.intType;
  if (name == "void") return l.voidType;
  if (name == "string") return l.stringType;
  return l.Class(SC_UNIT);
}

// Cuts the list at "; ", then each item into a repeat count, a result type and argument types, and
// adds that many declarations to the class. The class types must already be built, because
// NamedType and Class read them from the library.
void DeclareEntryList(const ScriptLibrary& l, const EntryList& e) {
  std::string_view rest(e.list);
  while (!rest.empty()) {
    size_t end = rest.find("; ");
    std::string_view item = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    int times = 1;
    if (size_t t = item.find(" times "); t != std::string_view::npos) {
      times = std::atoi(std::string(item.substr(0, t)).c_str());
      // The 7 is the length of " times ". For "8 times void (int, int)" t is 1, times becomes 8
      // and the item shrinks to "void (int, int)".
      item = item.substr(t + 7);
    }
    size_t open = item.find(" (");
    CScriptType* ret = NamedType(l, item.substr(0, open));
    // Skips " (" and drops the closing ")": in "void (int, int)" open is 4 and the length 15, so 8
    // characters from position 6 remain, "int, int". For "int ()" the length comes out as 0 and
    // the argument loop does not run.
    std::string_view args = item.substr(open + 2, item.size() - open - 3);
    CScriptType* a[SCRIPT_NATIVE_MAX_ARGS] = {};
    for (int n = 0; !args.empty() && n < SCRIPT_NATIVE_MAX_ARGS; ++n) {
      size_t comma = args.find(", ");
      a[n] = NamedType(l, args.substr(0, comma));
      args = comma == std::string_view::npos ? std::string_view() : args.substr(comma + 2);
    }
    // Each repetition gets a declaration object of its own. The list always holds nine pointers,
    // with null after the last argument; the nine-argument items fill it exactly.
    for (int k = 0; k < times; ++k) {
      const std::initializer_list<CScriptType*> list = {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]};
      CScriptDecl* decl;
      if (e.variant == CScriptDecl::ENTRY) {
        decl = new CScriptEntryDecl("", ret, list);
        l.Class(e.cls)->AddEntry(decl);
      } else {
        decl = new CScriptEventDecl("", ret, list);
        l.Class(e.cls)->AddEvent(decl);
      }
      // Gives up the reference held since the declaration was created; the pointer is not used
      // after this.
      ReleaseRef(decl);
    }
  }
}

}  // namespace script_library

bool ScriptNativeBinder::Bind(int32_t index, const x86::NativeEntry& body) {
  const ScriptNativeInfo* info = ScriptNativeIndex(index);
  // The null test comes first because ScriptNativeWords dereferences the entry, and it also keeps
  // an index outside the table from reaching the arrays below. A refused body leaves the slot as
  // it was, normally with the placeholder.
  if (!info || body.fn == nullptr || body.argWords != ScriptNativeWords(*info)) {
    ZCRuntimeError("script library: body for native %d refused (%u words)\n", index, body.argWords);
    return false;
  }
  // A second accepted body for the same index replaces the first, so the order of the group calls
  // in RegisterScriptLibrary decides which one stays.
  m_Bodies[index] = body;
  m_Bound[index] = true;
  return true;
}

// Reads whatever the library holds at that moment, so a kind whose type has not been built yet
// gives null.
CScriptType* ScriptLibrary::Type(ScriptValueKind kind) const {
  switch (kind) {
    case SV_VOID: return voidType;
    case SV_INT: return intType;
    case SV_INT_REF: return intRefType;
    case SV_STRING: return stringType;
    case SV_UNIT: return classes[SC_UNIT];
    case SV_PLAYER: return classes[SC_PLAYER];
    case SV_WORLD: return classes[SC_WORLD];
    case SV_MISSION: return classes[SC_MISSION];
    case SV_INT_ARRAY: return classes[SC_INT_ARRAY];
    case SV_STRING_ARRAY: return classes[SC_STRING_ARRAY];
    case SV_UNIT_ARRAY: return classes[SC_UNIT_ARRAY];
  }
  return nullptr;
}

// Builds the library inside the initializer of a static local, in a fixed order: types,
// placeholders, subsystem bodies, native declarations, entry lists. The group binders must not
// call this function, as re-entering the initializer is undefined behaviour. The library is never
// deleted, so the returned reference stays valid until the program ends.
const ScriptLibrary& RegisterScriptLibrary() {
  static const ScriptLibrary* library = [] {
    using namespace script_library;
    auto* l = new ScriptLibrary();
    l->intType = new CScriptType(SCRIPT_KIND_INT);
    l->intRefType = new CScriptType(SCRIPT_KIND_INT, 1);
    l->stringType = new CScriptType(SCRIPT_KIND_STRING);
    l->voidType = new CScriptType(SCRIPT_KIND_VOID);
    l->classes[SC_STRING] = l->stringType;
    // The string type is held by two members, stringType and classes[SC_STRING], so it needs a
    // second reference.
    l->stringType->AddRef();
    l->classes[SC_GLOBAL] = new CScriptType(SCRIPT_KIND_OBJECT);
    // Handle classes are named so that their types stay apart.
    static const char* const kClassNames[SC_INT_ARRAY] = {
        "", "", "campaign", "world", "player", "mission", "class", "unit", "buildrobot", "infantry",
        "harvester", "supplier", "hacker", "hero", "agent", "plane", "laserunit", "transporter"};
    // Starts at SC_CAMPAIGN because the string and global slots are filled above; their two empty
    // names only keep kClassNames aligned with the enum.
    for (int c = SC_CAMPAIGN; c < SC_INT_ARRAY; ++c)
      l->classes[c] = new CScriptType(SCRIPT_KIND_OBJECT, 0, kClassNames[c]);
    // The order must match SC_INT_ARRAY, SC_STRING_ARRAY, SC_UNIT_ARRAY: k = 2 puts the array of
    // units in the last slot. This has to follow the class loop, since the unit element type comes
    // from it.
    const ScriptValueKind elements[3] = {SV_INT, SV_STRING, SV_UNIT};
    for (int k = 0; k < 3; ++k) {
      auto* array = new CScriptType(SCRIPT_KIND_ARRAY);
      array->SetElementType(l->Type(elements[k]));
      l->classes[SC_INT_ARRAY + k] = array;
    }

    bool* bound = l->bound;
    // Every slot gets a callable body before any group binds, so a native left unbound or refused
    // still has the right word count.
    for (int32_t i = 0; i < SCRIPT_NATIVE_COUNT; ++i) {
      const ScriptNativeInfo* info = ScriptNativeIndex(i);
      l->bodies[i] = x86::NativeEntry{&Placeholder, info, ScriptNativeWords(*info)};
    }
    ScriptNativeBinder binder(l->bodies, bound);
    // All groups bind before the declaration loop, which passes each slot's body on to its
    // declaration.
    BindStringAndArrayNatives(binder);
    BindGeneralNatives(binder);
    BindHandleHooks(binder);
    BindCampaignNatives(binder);
    BindPlayerNatives(binder);
    BindWorldNatives(binder);
    BindAINatives(binder);
    BindOrderNatives(binder);
    BindHarvesterNatives(binder);
    BindInfantryNatives(binder);
    BindBuildRobotNatives(binder);
    BindPlaneNatives(binder);
    BindAgentNatives(binder);
    BindSpecialistNatives(binder);
    BindObjectNatives(binder);
    BindUnitStateNatives(binder);
    BindUnitActionNatives(binder);
    BindPlayerProductionNatives(binder);
    BindUnitValueNatives(binder);
    BindSavedUnitNatives(binder);

    // Taken before the first native is declared, so the table's size is the index that native 0
    // should receive. With 10 entries already present, native 94 is expected at 104.
    l->first = int32_t(ScriptNativeTable().size());
    for (int32_t i = 0; i < SCRIPT_NATIVE_COUNT; ++i) {
      const ScriptNativeInfo& info = *ScriptNativeIndex(i);
      CScriptType* a[SCRIPT_NATIVE_MAX_ARGS] = {};
      for (int k = 0; k < info.argCount; ++k) a[k] = l->Type(info.args[k]);
      int32_t isStatic = 0, byAddress = 0;
      Flags(info, &isStatic, &byAddress);
      CScriptDecl* decl = CScriptFunctionDecl(l->bodies[i], isStatic, byAddress, DeclName(info),
                                              l->Type(info.result),
                                              {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]});
      decl->m_GenWord0 = isStatic ? 0 : 1;
      // Modules call natives by index, so each declaration must land exactly i places after the
      // first. A mismatch is only reported; registration carries on.
      if (decl->m_NativeIndex != l->first + i)
        ZCRuntimeError("script library: native %d took index %d\n", i, decl->m_NativeIndex);
      l->Class(info.cls)->AddMethod(decl);
      // Unlike the entry declarations, these are not released here: the library keeps its
      // reference in decls.
      l->decls[i] = decl;
    }
    for (const EntryList& e : kEntryLists) DeclareEntryList(*l, e);
    return l;
  }();
  return *library;
}
