/*
 * Implements the int, string and unit arrays of the script language. A script holds only the guest
 * address of a small block, and Arrays() maps that address to the host object with the elements.
 * Member functions look up their receiver, report a bad one as a script error, and change elements
 * through Resize, StoreValue and CopyElement, which keep the counts of strings and units balanced.
 * Functions with a var parameter get the address of the script variable instead, so that they can
 * replace or clear the array in it. The registration at the end attaches all of this to the script
 * types.
 */
#include "game/script/script_array.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "engine/Misc/object_stream.h"
#include "engine/Misc/refobject.h"
#include "game/script/script_decl.h"
#include "game/script/script_errors.h"
#include "game/script/script_handles.h"
#include "game/script/script_instance.h"
#include "game/script/script_native.h"
#include "game/script/script_string.h"

namespace ScriptArrays {

namespace {

constexpr char kNullArray[] = "NULL array in call ";
constexpr char kWrongIndex[] = "wrong array index in call ";
constexpr uint32_t kIdentityTag = 0x5A415252;  // seen by nobody; helps debugging guest dumps

x86::GuestMemory& ArrayMem() { return x86::GuestMemory::Get(); }

}  // namespace

// In a unit array both vectors have the same length, and slot i of each describes the same unit.
// In the other kinds objects stays empty. There is no destructor to release elements, so an array
// must be emptied with Resize before it is deleted.
struct ArrayObject {
  Kind kind;
  std::vector<uint32_t> words;        // ints, string blocks, unit handles
  std::vector<CRefObject*> objects;   // unit arrays: the counted objects
};
using Object = ArrayObject;

namespace {

// Looked up by address only, never iterated: no order depends on addresses.
std::unordered_map<uint32_t, Object*>& Arrays() {
  // The map is made on first use and never deleted, so it can still be used while static objects
  // are being destroyed.
  static auto* arrays = new std::unordered_map<uint32_t, Object*>();
  return *arrays;
}

CRefObject* DefaultResolve(uint32_t handle) { return ScriptHandles().Get<CRefObject>(handle); }
uint32_t DefaultHandleOf(CRefObject* object) { return ScriptHandles().HandleOf(object); }
const UnitBinding kDefaultBinding = {DefaultResolve, DefaultHandleOf};
// Only the pointer is kept, so a binding given to SetUnitBinding must live as long as it is in
// use.
const UnitBinding* g_units = &kDefaultBinding;

Object* Find(uint32_t a) {
  if (!a) return nullptr;
  auto it = Arrays().find(a);
  return it == Arrays().end() ? nullptr : it->second;
}
// An array of another kind counts as no array. This lookup is silent, and Receiver adds the
// report.
Object* FindKind(uint32_t a, Kind kind) {
  Object* obj = Find(a);
  return obj && obj->kind == kind ? obj : nullptr;
}

// The receiver of kind K, or null after the report.
Object* Receiver(uint32_t a, Kind kind, const char* member) {
  Object* obj = FindKind(a, kind);
  if (!obj) ZCReportErrorS(kNullArray, member);
  return obj;
}

// With 3 elements, indexes 0 to 2 pass. The test against 0 comes first because a negative index
// would turn into a huge size_t.
bool IndexOk(const Object* obj, int32_t index, const char* member) {
  if (index >= 0 && size_t(index) < obj->words.size()) return true;
  ZCReportErrorIS(kWrongIndex, index, member);
  return false;
}

// Limits sizes and growing indexes coming from scripts: -5 becomes 0, and anything above
// kMaxSizing becomes kMaxSizing.
int32_t Clamp(int32_t v) { return v < 0 ? 0 : v > kMaxSizing ? kMaxSizing : v; }

// Gives up the element's reference but leaves the old word and pointer in the slot, so the caller
// must drop the slot afterwards.
void ReleaseElement(Object* obj, size_t i) {
  if (obj->kind == STRING_ARRAY) ScriptString::ReleaseBlock(obj->words[i]);
  if (obj->kind == UNIT_ARRAY && obj->objects[i]) obj->objects[i]->Release();
}

void Resize(Object* obj, size_t n) {
  size_t old = obj->words.size();
  // Elements past the new size are released while their slots still exist. Going from 5 to 3
  // releases elements 3 and 4, and when growing the loop does nothing.
  for (size_t i = n; i < old; ++i) ReleaseElement(obj, i);
  // New string slots get the empty block instead of 0, so later code can release or replace any
  // slot alike.
  obj->words.resize(n, obj->kind == STRING_ARRAY ? ScriptString::EmptyBlock() : 0);
  if (obj->kind == UNIT_ARRAY) obj->objects.resize(n, nullptr);
}

// Asks the vectors to give back their memory as well, which Resize to 0 alone does not do.
void Empty(Object* obj) {
  Resize(obj, 0);
  obj->words.shrink_to_fit();
  obj->objects.shrink_to_fit();
}

// Element i takes the script value: an int, a text address or a unit handle.
void StoreValue(Object* obj, size_t i, uint32_t value) {
  switch (obj->kind) {
    case INT_ARRAY:
      obj->words[i] = value;
      break;
    case STRING_ARRAY:
      ScriptString::StoreText(&obj->words[i], value);
      break;
    case UNIT_ARRAY: {
      // A handle that resolves to nothing is stored as a null unit with word 0, so no dead handle
      // stays in the array.
      CRefObject* unit = value ? g_units->resolve(value) : nullptr;
      // The new reference is taken before the old one is released. When the same unit is stored
      // over itself, the other order could destroy it in between.
      if (unit) unit->AddRef();
      if (obj->objects[i]) obj->objects[i]->Release();
      obj->objects[i] = unit;
      obj->words[i] = unit ? value : 0;
      break;
    }
  }
}

// Element i becomes a shared copy of element j of src.
void CopyElement(Object* obj, size_t i, const Object* src, size_t j) {
  if (obj->kind == STRING_ARRAY) {
    // Counted up first for the case that both slots share one block, whose last reference could
    // otherwise go.
    ScriptString::AddRefBlock(src->words[j]);
    ScriptString::ReleaseBlock(obj->words[i]);
  }
  if (obj->kind == UNIT_ARRAY) {
    if (src->objects[j]) src->objects[j]->AddRef();
    if (obj->objects[i]) obj->objects[i]->Release();
    obj->objects[i] = src->objects[j];
  }
  obj->words[i] = src->words[j];
}

// Both halves of a unit element move together. No count changes, since each reference only changes
// its slot.
void SwapElements(Object* obj, size_t p, size_t m) {
  std::swap(obj->words[p], obj->words[m]);
  if (obj->kind == UNIT_ARRAY) std::swap(obj->objects[p], obj->objects[m]);
}

// The guest block holds just the tag and the kind, and the elements stay on the host. Returns 0
// when guest memory has no room, and then nothing is entered in the map.
uint32_t MakeArray(Kind kind) {
  uint32_t a = ArrayMem().Alloc(16);
  if (!a) return 0;
  ArrayMem().Write32(a, kIdentityTag);
  ArrayMem().Write32(a + 4, uint32_t(kind));
  Arrays()[a] = new Object{kind, {}, {}};
  return a;
}

// Does nothing for 0 or an unknown address, so callers may pass whatever a variable held. The
// elements must be released before the object is deleted.
void Destroy(uint32_t a) {
  Object* obj = Find(a);
  if (!obj) return;
  Resize(obj, 0);
  Arrays().erase(a);
  delete obj;
  ArrayMem().Free(a);
}

// Selection sort over the sequence less() compares, swapping through swap():
// the first strictly best later element is taken, so equal keys keep order.
template <class Less, class Swap>
void SelectionSort(size_t n, bool ascending, Less less, Swap swap) {
  // The test is written as p + 1 < n because n - 1 would wrap for an empty array. Ascending, 3 1 2
  // becomes 1 3 2 after the first pass and 1 2 3 after the second.
  for (size_t p = 0; p + 1 < n; ++p) {
    size_t best = p;
    for (size_t j = p + 1; j < n; ++j)
      if (ascending ? less(j, best) : less(best, j)) best = j;
    if (best != p) swap(p, best);
  }
}

// Reads the array address out of a script variable. A variable address of 0 fails here, before
// guest memory is touched.
bool ReadVarWord(uint32_t var, uint32_t* value) { return var && ArrayMem().Read32(var, value); }

}  // namespace

void SetUnitBinding(const UnitBinding* binding) { g_units = binding ? binding : &kDefaultBinding; }
const UnitBinding& GetUnitBinding() { return *g_units; }

// The view points at the live element vector, so it must not be used after the array is destroyed.
// The capacity is the value at the time of the call.
bool Inspect(uint32_t address, View* out) {
  Object* obj = Find(address);
  if (!obj) return false;
  *out = View{obj->kind, &obj->words, obj->words.capacity()};
  return true;
}

// A count of 0 or less gives an empty array, and 0 comes back only when the guest block could not
// be made.
uint32_t New(Kind kind, int32_t count) {
  uint32_t a = MakeArray(kind);
  if (a && count > 0) Resize(Find(a), size_t(Clamp(count)));
  return a;
}

uint32_t LiveCount() { return uint32_t(Arrays().size()); }

template <Kind K>
void SortWithKeys(uint32_t a, uint32_t keys, int32_t ascending, int32_t sortKeysToo) {
  Object* obj = Receiver(a, K, "SortWithKeys");
  Object* keyArray = FindKind(keys, INT_ARRAY);
  // A missing key array or one of another length ends the call without a report, whereas a bad
  // receiver has been reported by then.
  if (!obj || !keyArray || keyArray->words.size() != obj->words.size()) return;
  // Comparisons use this copy, so the script's key array can stay unchanged while the sort runs.
  std::vector<int32_t> copy(keyArray->words.begin(), keyArray->words.end());
  SelectionSort(
      copy.size(), ascending != 0, [&](size_t x, size_t y) { return copy[x] < copy[y]; },
      [&](size_t p, size_t m) {
        // The copied keys must follow each swap. With keys 3 1 2, the elements a b c end as b c a.
        std::swap(copy[p], copy[m]);
        SwapElements(obj, p, m);
        // When an int array is its own key array, SwapElements has already swapped these words,
        // and a second swap would undo it.
        if (sortKeysToo && keyArray != obj) std::swap(keyArray->words[p], keyArray->words[m]);
      });
}

template <Kind K>
void Sort(uint32_t a, int32_t ascending) {
  Object* obj = Receiver(a, K, "Sort");
  if (!obj) return;
  // Units have no order to sort by, so the array is left as it was after the report.
  if (K == UNIT_ARRAY) {
    ZCReportError("can't sort units array");
    return;
  }
  auto swap = [&](size_t p, size_t m) { SwapElements(obj, p, m); };
  if (K == INT_ARRAY) {
    // The words are compared as signed numbers, so that -1, stored as 0xFFFFFFFF, comes before 0.
    SelectionSort(
        obj->words.size(), ascending != 0,
        [&](size_t x, size_t y) { return int32_t(obj->words[x]) < int32_t(obj->words[y]); }, swap);
  } else {
    // By text, so every peer gets the same order.
    SelectionSort(
        obj->words.size(), ascending != 0,
        [&](size_t x, size_t y) { return ScriptString::Text(obj->words[x]) < ScriptString::Text(obj->words[y]); },
        swap);
  }
}

template <Kind K>
void Copy(uint32_t a, uint32_t source) {
  Object* obj = Receiver(a, K, "Copy");
  Object* src = Receiver(source, K, "Copy");
  // Copying an array onto itself changes nothing. Both receivers are looked up first, so each bad
  // one gets its own report.
  if (!obj || !src || obj == src) return;
  if (src->words.empty()) {
    Empty(obj);
    return;
  }
  Resize(obj, src->words.size());
  for (size_t i = 0; i < src->words.size(); ++i) CopyElement(obj, i, src, i);
}

template <Kind K>
int32_t Append(uint32_t a, uint32_t source) {
  Object* obj = Receiver(a, K, "Append");
  Object* src = Receiver(source, K, "Append");
  if (!obj || !src) return 0;
  // The source length must be read before Resize, because an array appended to itself grows with
  // it. For 1 2 this gives 1 2 1 2 and returns 2, the index of the first new element.
  size_t old = obj->words.size(), n = src->words.size();
  Resize(obj, old + n);
  // An array appended to itself copies the elements it had before.
  for (size_t i = 0; i < n; ++i) CopyElement(obj, old + i, src, i);
  return int32_t(old);
}

template <Kind K>
void RemoveAt(uint32_t a, int32_t index) {
  Object* obj = Receiver(a, K, "RemoveAt");
  if (!obj || !IndexOk(obj, index, "RemoveAt")) return;
  // The reference is released while the index still names this element; after the erase it would
  // name the next one.
  ReleaseElement(obj, size_t(index));
  obj->words.erase(obj->words.begin() + index);
  if (K == UNIT_ARRAY) obj->objects.erase(obj->objects.begin() + index);
}

template <Kind K>
void InsertAt(uint32_t a, int32_t index, uint32_t value) {
  Object* obj = Receiver(a, K, "InsertAt");
  if (!obj) return;
  // A negative index inserts at the front instead of being reported as wrong.
  size_t i = size_t(Clamp(index));
  if (i < obj->words.size()) {
    // The slot is opened with an empty element first, so that StoreValue finds something valid to
    // replace.
    obj->words.insert(obj->words.begin() + long(i), K == STRING_ARRAY ? ScriptString::EmptyBlock() : 0);
    if (K == UNIT_ARRAY) obj->objects.insert(obj->objects.begin() + long(i), nullptr);
  } else {
    // An index at or past the end fills the gap with empty elements. Inserting at 3 into an array
    // of one element leaves it with 4, the new one last.
    Resize(obj, i + 1);
  }
  StoreValue(obj, i, value);
}

template <Kind K>
void SetAtGrow(uint32_t a, int32_t index, uint32_t value) {
  Object* obj = Receiver(a, K, "SetAtGrow");
  if (!obj) return;
  // Growing access does not go through IndexOk: a negative index writes element 0, and a large one
  // is held to kMaxSizing.
  size_t i = size_t(Clamp(index));
  if (i >= obj->words.size()) Resize(obj, i + 1);
  StoreValue(obj, i, value);
}

template <Kind K>
int32_t Add(uint32_t a, uint32_t value) {
  Object* obj = Receiver(a, K, "Add");
  if (!obj) return 0;
  size_t i = obj->words.size();
  // The slot is made empty first and then filled, so a unit handle that does not resolve still
  // adds a null element.
  Resize(obj, i + 1);
  StoreValue(obj, i, value);
  return int32_t(i);
}

template <Kind K>
void RemoveAll(uint32_t a) {
  if (Object* obj = Receiver(a, K, "RemoveAll")) Empty(obj);
}

template <Kind K>
void SetSize(uint32_t a, int32_t count) {
  Object* obj = Receiver(a, K, "SetSize");
  if (!obj) return;
  // A count of 0 or less also asks for the memory back, while a smaller positive count keeps the
  // vector's capacity.
  if (count <= 0) Empty(obj);
  else Resize(obj, size_t(Clamp(count)));
}

// Uses Find and not Receiver, because one function serves all three kinds.
int32_t GetSize(uint32_t a) {
  Object* obj = Find(a);
  if (!obj) {
    ZCReportErrorS(kNullArray, "GetSize");
    return 0;
  }
  return int32_t(obj->words.size());
}

int32_t IsValid(uint32_t a) { return Find(a) ? 1 : 0; }

// Only the variable passed in is set to 0. Other variables with the same address are not touched.
void Delete(uint32_t var) {
  uint32_t a = 0;
  if (!ReadVarWord(var, &a) || !Find(a)) {
    ZCReportErrorS(kNullArray, "Delete");
    return;
  }
  Destroy(a);
  ArrayMem().Write32(var, 0);
}

template <Kind K>
void Create(uint32_t var, int32_t count) {
  uint32_t old = 0;
  if (!ReadVarWord(var, &old)) return;
  // The old array goes first, so creating again in the same variable does not leak it. If New
  // fails, the variable gets 0.
  Destroy(old);
  ArrayMem().Write32(var, New(K, count));
}

// Does the work of Delete but accepts a variable without an array in silence.
void DeleteHook(uint32_t var) {
  uint32_t a = 0;
  if (!ReadVarWord(var, &a) || !Find(a)) return;
  Destroy(a);
  ArrayMem().Write32(var, 0);
}

template <Kind K>
void Serialize(uint32_t var) {
  CObjectStream* archive = GetScriptArchive();
  uint32_t a = 0;
  if (!archive || !ReadVarWord(var, &a)) return;
  if (!archive->IsReading()) {
    Object* obj = FindKind(a, K);
    // The stream holds a present word, then the count, then the elements. A null array is the
    // single word 0.
    archive->WriteU32(obj ? 1 : 0);
    if (!obj) return;
    archive->WriteU32(uint32_t(obj->words.size()));
    for (size_t i = 0; i < obj->words.size(); ++i) {
      if (K == INT_ARRAY) archive->WriteU32(obj->words[i]);
      if (K == STRING_ARRAY) ScriptString::SerializeScriptString(&obj->words[i]);
      // The object itself is written and not its handle, and the reading side asks the binding for
      // a handle again.
      if (K == UNIT_ARRAY) archive->WriteObjectRef(obj->objects[i]);
    }
    return;
  }
  uint32_t present = 0;
  int32_t count = 0;
  if (!archive->ReadU32(&present) || !present || !archive->ReadI32(&count)) return;
  // Every element takes at least 4 bytes: a count the stream cannot hold
  // is refused before anything is made for it.
  if (count < 0 || int64_t(count) * 4 > archive->GetRemaining()) {
    // The old array is still intact here, since it is destroyed only after the count has passed.
    archive->m_State = STREAM_ERROR;
    return;
  }
  Destroy(a);
  // Made empty and not through New with the count, so the size always equals the number of
  // elements really read.
  uint32_t fresh = MakeArray(K);
  ArrayMem().Write32(var, fresh);
  Object* obj = Find(fresh);
  if (!obj) return;
  // Elements are added as they arrive, so a damaged stream ends the array.
  for (int32_t i = 0; i < count && archive->IsOk(); ++i) {
    if (K == INT_ARRAY) {
      uint32_t v;
      if (!archive->ReadU32(&v)) break;
      obj->words.push_back(v);
    } else if (K == STRING_ARRAY) {
      // The block belongs to this loop until it is pushed, so a failed read must release it here.
      uint32_t block = ScriptString::EmptyBlock();
      ScriptString::SerializeScriptString(&block);
      if (!archive->IsOk()) {
        ScriptString::ReleaseBlock(block);
        break;
      }
      obj->words.push_back(block);
    } else {
      CSerializable* read = archive->ReadObjectRef();
      if (!archive->IsOk()) break;
      auto* unit = dynamic_cast<CRefObject*>(read);
      if (read && !unit) {  // not a unit: damaged
        archive->RefuseRead(read);
        break;
      }
      if (unit) unit->AddRef();  // the element's reference
      // Both vectors grow in the same step, also for a null unit, to keep their slots in line.
      obj->objects.push_back(unit);
      obj->words.push_back(unit ? g_units->handleOf(unit) : 0);
    }
  }
}

template <Kind K>
void SetAt(uint32_t a, int32_t index, uint32_t value) {
  Object* obj = Receiver(a, K, "SetAt");
  if (!obj || !IndexOk(obj, index, "SetAt")) return;
  StoreValue(obj, size_t(index), value);
}

// Serves int and unit arrays, where the stored word is already the script's value. A string array
// is refused as if null, because its words are blocks and GetAtString must translate them.
uint32_t GetAt(uint32_t a, int32_t index) {
  Object* obj = Find(a);
  if (!obj || obj->kind == STRING_ARRAY) {
    ZCReportErrorS(kNullArray, "GetAt");
    return 0;
  }
  return IndexOk(obj, index, "GetAt") ? obj->words[size_t(index)] : 0;
}

uint32_t GetAtString(uint32_t a, int32_t index) {
  Object* obj = Receiver(a, STRING_ARRAY, "GetAt");
  if (!obj || !IndexOk(obj, index, "GetAt")) return 0;
  // Scripts get the address of the characters, not of the block that is stored.
  return ScriptString::CharsAddress(obj->words[size_t(index)]);
}

// The member templates are defined in this source file, so other files can link only to the
// instances made here. A new member template needs its own line in the list.
#define SCRIPT_ARRAY_INSTANTIATE(K)                                    \
  template void SortWithKeys<K>(uint32_t, uint32_t, int32_t, int32_t); \
  template void Sort<K>(uint32_t, int32_t);                            \
  template void Copy<K>(uint32_t, uint32_t);                           \
  template int32_t Append<K>(uint32_t, uint32_t);                      \
  template void RemoveAt<K>(uint32_t, int32_t);                        \
  template void InsertAt<K>(uint32_t, int32_t, uint32_t);              \
  template void SetAtGrow<K>(uint32_t, int32_t, uint32_t);             \
  template int32_t Add<K>(uint32_t, uint32_t);                         \
  template void RemoveAll<K>(uint32_t);                                \
  template void SetSize<K>(uint32_t, int32_t);                         \
  template void Create<K>(uint32_t, int32_t);                          \
  template void Serialize<K>(uint32_t);                                \
  template void SetAt<K>(uint32_t, int32_t, uint32_t);
SCRIPT_ARRAY_INSTANTIATE(INT_ARRAY)
SCRIPT_ARRAY_INSTANTIATE(STRING_ARRAY)
SCRIPT_ARRAY_INSTANTIATE(UNIT_ARRAY)
#undef SCRIPT_ARRAY_INSTANTIATE

}  // namespace ScriptArrays

namespace {

template <ScriptArrays::Kind K>
void RegisterArrayMembers(CScriptType* self, CScriptType* intArray, CScriptType* e, CScriptType* i,
                          CScriptType* v) {
  using namespace ScriptArrays;
  // Rows with receiverFlag set take the address of the variable, the others the array address
  // itself. Rows with callFlag set list the receiver among their arguments. A row must agree with
  // its function's parameters in both respects.
  struct Member {
    x86::NativeEntry native;
    int32_t callFlag, receiverFlag;
    const char* name;
    CScriptType* ret;
    std::initializer_list<CScriptType*> args;
  };
  const x86::NativeEntry getAt = K == STRING_ARRAY ? ScriptNative<GetAtString>() : ScriptNative<GetAt>();
  const Member members[] = {
      {ScriptNative<SortWithKeys<K>>(), 0, 0, "", v, {intArray, i, i}},
      {ScriptNative<Sort<K>>(), 0, 0, "", v, {i}},
      {ScriptNative<Copy<K>>(), 0, 0, "", v, {self}},
      {ScriptNative<Append<K>>(), 0, 0, "", i, {self}},
      {ScriptNative<RemoveAt<K>>(), 0, 0, "", v, {i}},
      {ScriptNative<InsertAt<K>>(), 0, 0, "", v, {i, e}},
      {ScriptNative<SetAtGrow<K>>(), 0, 0, "", v, {i, e}},
      {ScriptNative<Add<K>>(), 0, 0, "", i, {e}},
      {ScriptNative<RemoveAll<K>>(), 0, 0, "", v, {}},
      {ScriptNative<SetSize<K>>(), 0, 0, "", v, {i}},
      {ScriptNative<GetSize>(), 0, 0, "", i, {}},
      {ScriptNative<IsValid>(), 0, 0, "", i, {}},
      {ScriptNative<Delete>(), 0, 1, "", v, {}},
      {ScriptNative<Create<K>>(), 0, 1, "", v, {i}},
      {ScriptNative<DeleteHook>(), 1, 1, "$Delete", v, {self}},
      {ScriptNative<Serialize<K>>(), 1, 1, "$Serialize", v, {self}},
      {ScriptNative<SetAt<K>>(), 1, 0, "", v, {self, i, e}},
      {getAt, 1, 0, "", e, {self, i}},
  };
  for (const Member& m : members) {
    CScriptDecl* decl = CScriptFunctionDecl(m.native, m.callFlag, m.receiverFlag, m.name, m.ret, m.args);
    decl->m_GenWord0 = m.callFlag ? 0 : 1;
    // The declaration is handed to the type before the local reference is dropped, or it could be
    // destroyed too early.
    self->AddMethod(decl);
    ReleaseRef(decl);
  }
}

}  // namespace

int32_t RegisterScriptArrayTypes(CScriptType* intArray, CScriptType* stringArray, CScriptType* unitArray,
                                 CScriptType* intType, CScriptType* stringType, CScriptType* unitType,
                                 CScriptType* voidType) {
  // The table size is taken before any member is registered, so the result marks where this group
  // starts. The int array type goes into each call because SortWithKeys takes its keys as one.
  int32_t first = int32_t(ScriptNativeTable().size());
  RegisterArrayMembers<ScriptArrays::INT_ARRAY>(intArray, intArray, intType, intType, voidType);
  RegisterArrayMembers<ScriptArrays::STRING_ARRAY>(stringArray, intArray, stringType, intType, voidType);
  RegisterArrayMembers<ScriptArrays::UNIT_ARRAY>(unitArray, intArray, unitType, intType, voidType);
  return first;
}
