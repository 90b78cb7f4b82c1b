// 32-bit handles for game objects seen by scripts. Scripts never hold host
// pointers: a handle names a slot and the slot's generation, so a handle of a
// removed object, or one of another kind, resolves to nothing.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

// One small number per C++ type that objects are registered as.
uint32_t ScriptNewHandleKind();
template <class T>
uint32_t ScriptHandleKind() {
  static const uint32_t kind = ScriptNewHandleKind();
  return kind;
}

class CScriptHandleTable {
 public:
  // The object's handle, made on first use; 0 for null.
  template <class T>
  uint32_t HandleOf(T* object) {
    return object ? Handle(object, ScriptHandleKind<T>()) : 0;
  }
  template <class T>
  T* Get(uint32_t handle) const {
    return static_cast<T*>(Lookup(handle, ScriptHandleKind<T>()));
  }
  uint32_t Handle(void* object, uint32_t kind);
  void* Lookup(uint32_t handle, uint32_t kind) const;
  // The object is going away: its handles become stale. Every saved object
  // calls it from its base destructor once the table exists.
  void Remove(const void* object);
  // References scripts took through their variable hooks, counted per live
  // handle so that a script drops only what scripts took.
  void TakeScriptRef(uint32_t handle);
  bool DropScriptRef(uint32_t handle);
  uint32_t Count() const { return m_Live; }

 private:
  static constexpr uint32_t kIndexBits = 20;
  struct Slot {
    void* object = nullptr;
    uint32_t kind = 0;
    uint32_t generation = 1;
    uint32_t scriptRefs = 0;
  };
  Slot* Live(uint32_t handle);
  std::vector<Slot> m_Slots{Slot()};  // slot 0 is never used: handle 0 is none
  std::vector<uint32_t> m_Free;
  std::unordered_map<const void*, uint32_t> m_ByObject;  // lookup only, never iterated
  uint32_t m_Live = 0;
};

CScriptHandleTable& ScriptHandles();
