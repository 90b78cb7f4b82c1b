// Typed natives: a template adapter turns the guest stack words of a native
// call into C++ arguments and the result back into EAX. Everything a script
// holds is a 32-bit word; these wrappers give each kind its meaning.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "game/script/script_handles.h"
#include "platform/x86/x86_cpu.h"

// Longest text a native reads from guest memory.
constexpr uint32_t SCRIPT_TEXT_LIMIT = 1u << 20;

// An int variable of the script passed by address (output parameters).
class ScriptIntRef {
 public:
  explicit ScriptIntRef(uint32_t address) : m_Address(address) {}
  bool IsValid() const { return m_Address && x86::GuestMemory::Get().IsCommitted(m_Address, 4); }
  int32_t Get() const {
    uint32_t v = 0;
    x86::GuestMemory::Get().Read32(m_Address, &v);
    return int32_t(v);
  }
  // Writes nothing when the address is not a variable.
  void Set(int32_t value) const { x86::GuestMemory::Get().Write32(m_Address, uint32_t(value)); }
  uint32_t Address() const { return m_Address; }

 private:
  uint32_t m_Address;
};

// Zero-terminated characters in guest memory, bounded by committed memory.
class ScriptText {
 public:
  explicit ScriptText(uint32_t address) : m_Address(address) {
    m_Valid = address && x86::GuestMemory::Get().Text(address, SCRIPT_TEXT_LIMIT, &m_View);
  }
  bool IsValid() const { return m_Valid; }
  std::string_view View() const { return m_View; }
  const char* c_str() const { return m_Valid ? m_View.data() : ""; }
  uint32_t Address() const { return m_Address; }

 private:
  uint32_t m_Address;
  bool m_Valid = false;
  std::string_view m_View;
};

// The address of a script string variable (a string slot).
class ScriptStringSlot {
 public:
  explicit ScriptStringSlot(uint32_t address) : m_Address(address) {}
  bool IsValid() const { return m_Address && x86::GuestMemory::Get().IsCommitted(m_Address, 4); }
  uint32_t Address() const { return m_Address; }
  uint32_t Value() const {
    uint32_t v = 0;
    x86::GuestMemory::Get().Read32(m_Address, &v);
    return v;
  }

 private:
  uint32_t m_Address;
};

// An array value: the guest address of the array object, or 0.
class ScriptArray {
 public:
  explicit ScriptArray(uint32_t address) : m_Address(address) {}
  bool IsNull() const { return m_Address == 0; }
  uint32_t Address() const { return m_Address; }

 private:
  uint32_t m_Address;
};

// A game object handle resolved to T, null when stale or of another kind.
template <class T>
class ScriptObject {
 public:
  explicit ScriptObject(uint32_t handle)
      : m_Handle(handle), m_Object(ScriptHandles().Get<T>(handle)) {}
  T* Get() const { return m_Object; }
  T* operator->() const { return m_Object; }
  explicit operator bool() const { return m_Object != nullptr; }
  uint32_t Handle() const { return m_Handle; }

 private:
  uint32_t m_Handle;
  T* m_Object;
};

namespace script_native_detail {

template <class A>
struct Arg;
template <>
struct Arg<int32_t> {
  static int32_t From(uint32_t w) { return int32_t(w); }
};
template <>
struct Arg<uint32_t> {
  static uint32_t From(uint32_t w) { return w; }
};
template <>
struct Arg<ScriptIntRef> {
  static ScriptIntRef From(uint32_t w) { return ScriptIntRef(w); }
};
template <>
struct Arg<ScriptText> {
  static ScriptText From(uint32_t w) { return ScriptText(w); }
};
template <>
struct Arg<ScriptStringSlot> {
  static ScriptStringSlot From(uint32_t w) { return ScriptStringSlot(w); }
};
template <>
struct Arg<ScriptArray> {
  static ScriptArray From(uint32_t w) { return ScriptArray(w); }
};
template <class T>
struct Arg<ScriptObject<T>> {
  static ScriptObject<T> From(uint32_t w) { return ScriptObject<T>(w); }
};

template <class R>
uint32_t ToWord(R value) {
  if constexpr (std::is_same_v<R, bool>) return value ? 1 : 0;
  else if constexpr (std::is_integral_v<R>) return uint32_t(value);
  else if constexpr (std::is_pointer_v<R>) return ScriptHandles().HandleOf(value);
  else return value.Address();
}

template <class F>
struct Traits;
template <class R, class... A>
struct Traits<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<std::decay_t<A>...>;
  static constexpr uint32_t kWords = sizeof...(A);
};

template <auto F, size_t... I>
uint32_t Invoke(const uint32_t* words, std::index_sequence<I...>) {
  using T = Traits<decltype(F)>;
  using R = typename T::Result;
  if constexpr (std::is_void_v<R>) {
    F(Arg<std::tuple_element_t<I, typename T::Args>>::From(words[I])...);
    return 0;
  } else {
    return ToWord<R>(F(Arg<std::tuple_element_t<I, typename T::Args>>::From(words[I])...));
  }
}

template <auto F>
uint32_t Thunk(x86::Cpu&, const uint32_t* words, const void*) {
  using T = Traits<decltype(F)>;
  return Invoke<F>(words, std::make_index_sequence<T::kWords>());
}

}  // namespace script_native_detail

// The gate entry of a typed native: its words are popped by the gate
// (callee-clean) and its result goes to EAX.
template <auto F>
x86::NativeEntry ScriptNative() {
  using T = script_native_detail::Traits<decltype(F)>;
  static_assert(T::kWords <= 32, "too many native arguments");
  return x86::NativeEntry{&script_native_detail::Thunk<F>, nullptr, T::kWords};
}
