// Camera-track records: the camera's key entries and a track's items, kept in
// serialisable arrays. Entries save their slots in a fixed order that differs
// from the slot order.
#pragma once

#include <cstdint>

#include "engine/Misc/containers.h"
#include "engine/Misc/cstring.h"

// Four 32-bit values, 16 bytes in a stream.
struct CCameraTrackKey {
  uint32_t nValues[4];
};
struct CCameraTrackKeyElement : CArrayElement<CCameraTrackKey> {
  static constexpr bool kHasStreamForm = true;
  static constexpr uint32_t kStreamBytes = 16;
  static void Save(CStream* stream, const CCameraTrackKey& key);
  static bool Load(CStream* stream, CCameraTrackKey& key);
};
struct CCameraTrackByteElement : CArrayElement<uint8_t> {
  static constexpr bool kHasStreamForm = true;
  static constexpr uint32_t kStreamBytes = 1;
  static void Save(CStream* stream, const uint8_t& value);
  static bool Load(CStream* stream, uint8_t& value);
};
using CCameraTrackKeyList = CArray<CCameraTrackKey, CCameraTrackKeyElement>;
using CCameraTrackByteList = CArray<uint8_t, CCameraTrackByteElement>;

// The game view's default for slot 62 of new entries (the float 1200.0).
extern uint32_t CameraTrackEntryDefault62;

// 65 slots: 0 a value, 1-5 and 6-10 key lists, 11-15 a byte list, 16-58
// values, 59 and 60 texts, 61-64 values. m_nSlots holds the value slots at
// their own numbers; the embedded slots are unused there.
class CCameraTrackEntry : public CSerializable {
 public:
  CCameraTrackEntry();
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;

  static constexpr int32_t kSlots = 65;
  uint32_t m_nSlots[kSlots];
  CCameraTrackKeyList m_Keys[2];
  CCameraTrackByteList m_Bytes;
  CString m_Texts[2];  // slots 59 and 60
};

// 16 slots: 0 a text, 1 a value, 2 a text, 3-15 values.
class CCameraTrackItem : public CSerializable {
 public:
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;

  CString m_Text0;
  uint32_t m_nValue1 = 0;
  CString m_Text2;
  uint32_t m_nValues[13] = {};
};

using CCameraTrackArray = CArray<CCameraTrackEntry>;

class CCameraTrack {
 public:
  // The item list, then both names.
  void Load(CStream* stream);
  void Save(CStream* stream);

  CArray<CCameraTrackItem> m_Items;
  CString m_Names[2];
};
