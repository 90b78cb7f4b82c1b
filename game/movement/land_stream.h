// Small helpers shared by the land-movement files: saved points, byte
// angles and the damaged-stream mark.
#pragma once

#include <cstdint>

#include "engine/Misc/stream.h"
#include "game/movement/unit_land_path.h"
#include "game/objects/state_hash.h"

namespace land_stream {

// Wraps a byte angle to -128..127, so a difference of 250 reads as -6; bits above the low eight
// are dropped first.
inline int32_t SignedByte(int32_t v) { return static_cast<int8_t>(static_cast<uint8_t>(v)); }
inline void WritePoint(CStream* s, const CLandPoint& p) {
  s->WriteU16(p.x);
  s->WriteU16(p.y);
  s->WriteU16(p.z);
  s->Write(p.dir, 3);
}
// Must read in WritePoint's order: three 16-bit words, then three direction bytes, nine bytes in
// all.
inline void ReadPoint(CStream* s, CLandPoint& p) {
  s->ReadU16(&p.x);
  s->ReadU16(&p.y);
  s->ReadU16(&p.z);
  s->Read(p.dir, 3);
}
inline void HashPoint(CStateHash& h, const CLandPoint& p) {
  h.AddU64(uint64_t(p.x) | uint64_t(p.y) << 16 | uint64_t(p.z) << 32 | uint64_t(p.dir[0]) << 48 |
           uint64_t(p.dir[1]) << 56);
  h.AddU32(p.dir[2]);
}
// Only a stream still in order is marked, so a state set earlier is kept.
inline void Damaged(CStream* s) {
  if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
}

}  // namespace land_stream
