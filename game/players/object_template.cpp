#include "game/players/object_template.h"

#include "engine/Misc/stream.h"
#include "game/objects/state_hash.h"

bool CObjectTemplate::Equals(const CObjectTemplate& other) const {
  if (m_Chassis != other.m_Chassis) return false;
  for (int32_t i = 0; i < kSlots; ++i)
    if (m_Slots[i][0] != other.m_Slots[i][0] || m_Slots[i][1] != other.m_Slots[i][1]) return false;
  return true;
}

bool CObjectTemplate::HasPendingParts() const {
  for (int32_t i = 0; i < kSlots; ++i)
    if (m_Slots[i][0] || m_Slots[i][1]) return true;
  return false;
}

void CObjectTemplate::Write(CStream* stream) const {
  stream->WriteU32(static_cast<uint32_t>(m_nId));
  WriteParamID(stream, m_Chassis);
  for (int32_t i = 0; i < kSlots; ++i) {
    WriteParamID(stream, m_Slots[i][0]);
    WriteParamID(stream, m_Slots[i][1]);
  }
  StreamWriteWString(stream, m_strName);
  stream->WriteU32(static_cast<uint32_t>(m_arrCommands.size()));
  stream->WriteU32(static_cast<uint32_t>(-1));
  for (const auto& pair : m_arrCommands) {
    stream->WriteU32(static_cast<uint32_t>(pair.first));
    stream->WriteU32(static_cast<uint32_t>(pair.second));
  }
}

int CObjectTemplate::Read(CStream* stream) {
  uint32_t id = 0, count = 0, growBy = 0;
  if (!stream->ReadU32(&id)) return 0;
  m_nId = static_cast<int32_t>(id);
  m_Chassis = ReadParamID(stream);
  for (int32_t i = 0; i < kSlots; ++i) {
    m_Slots[i][0] = ReadParamID(stream);
    m_Slots[i][1] = ReadParamID(stream);
  }
  if (!StreamReadWString(stream, m_strName)) return 0;
  if (!stream->ReadU32(&count) || !stream->ReadU32(&growBy)) return 0;
  m_arrCommands.clear();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t a = 0, b = 0;
    if (!stream->ReadU32(&a) || !stream->ReadU32(&b)) return 0;
    m_arrCommands.emplace_back(static_cast<int32_t>(a), static_cast<int32_t>(b));
  }
  return 1;
}

void CObjectTemplate::HashState(CStateHash& hash) const {
  uint32_t words[2 + 2 * kSlots];
  words[0] = static_cast<uint32_t>(m_nId);
  words[1] = m_Chassis;
  for (int32_t i = 0; i < kSlots; ++i) {
    words[2 + 2 * i] = m_Slots[i][0];
    words[3 + 2 * i] = m_Slots[i][1];
  }
  hash.AddBytes(words, sizeof(words));
  hash.AddBytes(m_strName.c_str(), static_cast<size_t>(m_strName.GetLength()) * 2);
  hash.AddU32(static_cast<uint32_t>(m_arrCommands.size()));
  for (const auto& pair : m_arrCommands) {
    hash.AddI32(pair.first);
    hash.AddI32(pair.second);
  }
}
