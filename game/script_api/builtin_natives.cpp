// Bodies of the string members (0-18) and the three array classes
// (764-817): the built-in types of the script run time.
#include <cstddef>

#include "game/script/script_array.h"
#include "game/script/script_native.h"
#include "game/script/script_string.h"
#include "game/script_api/script_library.h"

namespace builtin_natives {

// Fills the script native table with the entry points of the built-in string and array types.
// BindStringAndArrayNatives binds the strings from one table, then calls BindArray once for each
// element kind. In both tables an entry's place is its native index counted from a base, so moving
// an entry hands scripts a different function. The array kinds share one layout of 18 members,
// which is why a single template serves them.
template <ScriptArrays::Kind K>
void BindArray(ScriptNativeBinder& b, int32_t base) {
  using namespace ScriptArrays;
  // GetSize, IsValid, Delete and DeleteHook take no K, so the array kinds share them; GetAt serves
  // ints and units, while strings need their own getter in the last place.
  const x86::NativeEntry members[18] = {
      ScriptNative<SortWithKeys<K>>(), ScriptNative<Sort<K>>(),      ScriptNative<Copy<K>>(),
      ScriptNative<Append<K>>(),       ScriptNative<RemoveAt<K>>(),  ScriptNative<InsertAt<K>>(),
      ScriptNative<SetAtGrow<K>>(),    ScriptNative<Add<K>>(),       ScriptNative<RemoveAll<K>>(),
      ScriptNative<SetSize<K>>(),      ScriptNative<GetSize>(),      ScriptNative<IsValid>(),
      ScriptNative<Delete>(),          ScriptNative<Create<K>>(),    ScriptNative<DeleteHook>(),
      ScriptNative<Serialize<K>>(),    ScriptNative<SetAt<K>>(),
      K == STRING_ARRAY ? ScriptNative<GetAtString>() : ScriptNative<GetAt>(),
  };
  for (int32_t i = 0; i < 18; ++i) b.Bind(base + i, members[i]);
}

}  // namespace builtin_natives

void BindStringAndArrayNatives(ScriptNativeBinder& b) {
  using namespace ScriptString;
  const x86::NativeEntry strings[19] = {
      ScriptNative<Scan3>(),
      ScriptNative<Scan2>(),
      ScriptNative<Scan1>(),
      ScriptNative<ScriptString::Translate>(),
      ScriptNative<FormatTranslated3>(),
      ScriptNative<FormatTranslated2>(),
      ScriptNative<FormatTranslated1>(),
      ScriptNative<Format3>(),
      ScriptNative<Format2>(),
      ScriptNative<Format1>(),
      ScriptNative<ScriptString::CompareNoCase>(),
      ScriptNative<ScriptString::Compare>(),
      ScriptNative<ScriptString::Append>(),
      ScriptNative<ScriptString::Set>(),
      ScriptNative<ScriptString::Set>(),  // $CopyString
      ScriptNative<CastString>(),
      ScriptNative<ScriptString::Serialize>(),
      ScriptNative<Destructor>(),
      ScriptNative<Constructor>(),
  };
  for (int32_t i = 0; i < 19; ++i) b.Bind(i, strings[i]);
  // Each base is the previous one plus 18: 764 + 17 = 781 is the last int array member, so strings
  // start at 782 and units at 800.
  builtin_natives::BindArray<ScriptArrays::INT_ARRAY>(b, 764);
  builtin_natives::BindArray<ScriptArrays::STRING_ARRAY>(b, 782);
  builtin_natives::BindArray<ScriptArrays::UNIT_ARRAY>(b, 800);
}
