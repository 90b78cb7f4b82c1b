// The script language's three array types: arrays of ints, of strings and of
// units. A script holds an array as the guest address of a small identity
// block; the elements live on the host side, out of the script's reach.
// String elements are guest string blocks (shared by count like string
// variables); unit elements hold one reference to their object and are
// seen by scripts as handles. Natives 764 to 817 are their members.
#pragma once

#include <cstdint>
#include <vector>

class CRefObject;
class CScriptType;

namespace ScriptArrays {

enum Kind : int32_t { INT_ARRAY = 1, STRING_ARRAY = 2, UNIT_ARRAY = 3 };

// Sizing members clamp to this many elements.
constexpr int32_t kMaxSizing = 0xFFFF;

// How unit handles map to counted objects; the game's object model installs
// its own, the default is the script handle table with CRefObject kind.
struct UnitBinding {
  CRefObject* (*resolve)(uint32_t handle);
  uint32_t (*handleOf)(CRefObject* object);
};
void SetUnitBinding(const UnitBinding* binding);
const UnitBinding& GetUnitBinding();

// Host view of an array for tests and tools: null when address is no array.
struct View {
  Kind kind;
  const std::vector<uint32_t>* words;  // ints, string blocks or unit handles
  size_t capacity;
};
bool Inspect(uint32_t address, View* out);
// Creates an array of a kind (what `Create` does), for fixtures.
uint32_t New(Kind kind, int32_t count);
uint32_t LiveCount();

// The members; receivers are array addresses, `var` receivers the address
// of an array variable.
template <Kind K> void SortWithKeys(uint32_t a, uint32_t keys, int32_t ascending, int32_t sortKeysToo);
template <Kind K> void Sort(uint32_t a, int32_t ascending);
template <Kind K> void Copy(uint32_t a, uint32_t source);
template <Kind K> int32_t Append(uint32_t a, uint32_t source);
template <Kind K> void RemoveAt(uint32_t a, int32_t index);
template <Kind K> void InsertAt(uint32_t a, int32_t index, uint32_t value);
template <Kind K> void SetAtGrow(uint32_t a, int32_t index, uint32_t value);
template <Kind K> int32_t Add(uint32_t a, uint32_t value);
template <Kind K> void RemoveAll(uint32_t a);
template <Kind K> void SetSize(uint32_t a, int32_t count);
int32_t GetSize(uint32_t a);
int32_t IsValid(uint32_t a);
void Delete(uint32_t var);
template <Kind K> void Create(uint32_t var, int32_t count);
void DeleteHook(uint32_t var);
template <Kind K> void Serialize(uint32_t var);
template <Kind K> void SetAt(uint32_t a, int32_t index, uint32_t value);
uint32_t GetAt(uint32_t a, int32_t index);  // int and unit arrays
uint32_t GetAtString(uint32_t a, int32_t index);

}  // namespace ScriptArrays

// Declares the 54 members (int, string, then unit array; 18 each in member
// order) from the table's current end and adds them to the array types;
// returns the first index (764 in the game).
int32_t RegisterScriptArrayTypes(CScriptType* intArray, CScriptType* stringArray, CScriptType* unitArray,
                                 CScriptType* intType, CScriptType* stringType, CScriptType* unitType,
                                 CScriptType* voidType);
