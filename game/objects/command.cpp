/*
 * Keeps orders in one shared pool and moves them through a stream. `new` and `delete` on an order
 * go to that pool, copying and destruction count the target through SetTarget, and Save and Load
 * walk the fields in one common order.
 */
#include "game/objects/command.h"

#include "engine/Misc/stream.h"
#include "game/objects/object_factory.h"

CObjectPool& GetCommandPool() {
  static CObjectPool pool(sizeof(CCommand), false);
  return pool;
}

void* AllocCommand() { return GetCommandPool().Alloc(); }
void FreeCommand(void* record) { GetCommandPool().Free(record); }

// The noexcept matters: it makes a `new` expression test the pool's result and skip the
// constructor on null.
void* CCommand::operator new(size_t) noexcept { return AllocCommand(); }
void CCommand::operator delete(void* record) noexcept { FreeCommand(record); }

CCommand::CCommand(const CCommand& other)
    : CRefObject(),
      m_nType(other.m_nType),
      m_nParam(other.m_nParam),
      m_ResearchID(other.m_ResearchID) {
  for (int i = 0; i < 5; ++i) m_nValues[i] = other.m_nValues[i];
  m_ParamIDs[0] = other.m_ParamIDs[0];
  m_ParamIDs[1] = other.m_ParamIDs[1];
  SetTarget(other.m_pTarget);
}

CCommand::~CCommand() { SetTarget(nullptr); }

void CCommand::SetTarget(CRefObject* target) {
  if (target == m_pTarget) return;
  // The new target is counted before the old one is released, because that release may destroy an
  // object holding the last other reference to the new one.
  if (target) target->AddRef();
  if (m_pTarget) m_pTarget->Release();
  m_pTarget = target;
}

void CCommand::Save(CStream* stream) {
  CRefObject::Save(stream);
  stream->WriteU16(m_nType);
  for (uint16_t v : m_nValues) stream->WriteU16(v);
  stream->WriteU32(static_cast<uint32_t>(m_nParam));
  WriteParamID(stream, m_ParamIDs[0]);
  WriteParamID(stream, m_ParamIDs[1]);
  WriteResearchID(stream, m_ResearchID);
  WriteObjectReference(stream, m_pTarget);
}

void CCommand::Load(CStream* stream) {
  CRefObject::Load(stream);
  stream->ReadU16(&m_nType);
  for (uint16_t& v : m_nValues) stream->ReadU16(&v);
  stream->ReadI32(&m_nParam);
  m_ParamIDs[0] = ReadParamID(stream);
  m_ParamIDs[1] = ReadParamID(stream);
  m_ResearchID = ReadResearchID(stream);
  ReadObjectReference(stream, &m_pTarget);
}

// The static is constructed once, so repeated calls register nothing more.
void RegisterCommandClass() { static CObjectFactoryRegistration<CCommand> registration(CLASS_COMMAND); }
