#include "engine/Misc/object_stream.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "engine/Misc/object_stream_claims.h"

namespace object_stream_claims {

// (stream, object) pairs of every open reader: few, and only while a save loads.
std::mutex& Lock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::vector<std::pair<const CObjectStream*, CSerializable*>>& Kept() {
  static auto* kept = new std::vector<std::pair<const CObjectStream*, CSerializable*>>;
  return *kept;
}

std::vector<const CObjectStream*>& Expecting() {
  static auto* streams = new std::vector<const CObjectStream*>;
  return *streams;
}

bool IsKept(const CObjectStream* stream, const CSerializable* object) {
  std::lock_guard<std::mutex> lock(Lock());
  for (const auto& e : Kept())
    if (e.first == stream && e.second == object) return true;
  return false;
}

// Newest first, as the refused objects go.
void FreeUnclaimed(const CObjectStream* stream) {
  std::vector<CSerializable*> unclaimed;
  {
    std::lock_guard<std::mutex> lock(Lock());
    auto& kept = Kept();
    for (const auto& e : kept)
      if (e.first == stream) unclaimed.push_back(e.second);
    kept.erase(std::remove_if(kept.begin(), kept.end(), [&](const auto& e) { return e.first == stream; }), kept.end());
    auto& expecting = Expecting();
    expecting.erase(std::remove(expecting.begin(), expecting.end(), stream), expecting.end());
  }
  for (auto it = unclaimed.rbegin(); it != unclaimed.rend(); ++it) delete *it;
}

}  // namespace object_stream_claims

namespace {

std::map<uint32_t, ObjectCreateFunction>& FactoryList() {
  static std::map<uint32_t, ObjectCreateFunction>* list = new std::map<uint32_t, ObjectCreateFunction>;
  return *list;
}

int ListWriteClassId(CStream* stream, CSerializable* object) {
  uint32_t id = object->GetClassID();
  if (!FactoryList().count(id)) return 0;
  stream->WriteU32(id);
  return 1;
}

CSerializable* ListReadAndCreate(CStream* stream) {
  uint32_t id = 0;
  if (!stream->ReadU32(&id)) return nullptr;
  auto it = FactoryList().find(id);
  return it == FactoryList().end() ? nullptr : it->second();
}

const ObjectFactory kListFactory = {ListWriteClassId, ListReadAndCreate};
const ObjectFactory* g_factory = &kListFactory;

}  // namespace

int RegisterObjectClass(uint32_t classId, ObjectCreateFunction create) {
  if (!create) return 0;
  return FactoryList().emplace(classId, create).second ? 1 : 0;
}

void UnregisterObjectClass(uint32_t classId) { FactoryList().erase(classId); }

ObjectCreateFunction FindObjectClass(uint32_t classId) {
  auto it = FactoryList().find(classId);
  return it == FactoryList().end() ? nullptr : it->second;
}

void SetObjectFactory(const ObjectFactory* factory) { g_factory = factory ? factory : &kListFactory; }

CObjectStream::~CObjectStream() {
  CObjectStream::Close();
  object_stream_claims::FreeUnclaimed(this);
}

void CObjectStream::HoldUntilClose(CRefObject* object) {
  // Only an object this stream is creating: one loaded in place belongs to
  // its caller.
  if (!object || object != m_pCreating) return;
  m_pCreating = nullptr;
  m_Held.push_back(object);
}

void CObjectStream::DropCreatedLinks() {
  for (CRefObject* object : m_Held)
    if (auto* links = dynamic_cast<IStreamLinks*>(object)) links->DropStreamLinks();
}

void CObjectStream::ReleaseHeld() {
  // Newest first; the list is taken out first, as a destructor run here may
  // read from no stream but may release other held objects' holders.
  std::vector<CRefObject*> held;
  held.swap(m_Held);
  for (auto it = held.rbegin(); it != held.rend(); ++it) (*it)->Release();
}

void CObjectStream::RefuseRead(CSerializable* object) {
  if (m_State == STREAM_OK) m_State = STREAM_ERROR;
  if (!object || object != m_pLastCreated) return;
  m_pLastCreated = nullptr;
  if (IsHeld(object) || std::find(m_Refused.begin(), m_Refused.end(), object) != m_Refused.end()) return;
  if (object_stream_claims::IsKept(this, object)) return;
  m_Refused.push_back(object);
}

void ExpectClaims(CObjectStream* stream) {
  using namespace object_stream_claims;
  std::lock_guard<std::mutex> lock(Lock());
  if (stream && std::find(Expecting().begin(), Expecting().end(), stream) == Expecting().end())
    Expecting().push_back(stream);
}

void HoldUntilClaimed(CObjectStream* stream, CSerializable* object) {
  using namespace object_stream_claims;
  // Only what the last read made: a refused object is no longer that, and a
  // counted one the stream holds goes with its holders.
  if (!stream || !stream->MadeByLastRead(object) || dynamic_cast<CRefObject*>(object) || IsKept(stream, object)) return;
  std::lock_guard<std::mutex> lock(Lock());
  if (std::find(Expecting().begin(), Expecting().end(), stream) == Expecting().end()) return;
  Kept().emplace_back(stream, object);
}

void ClaimObject(CObjectStream* stream, const CSerializable* object) {
  using namespace object_stream_claims;
  std::lock_guard<std::mutex> lock(Lock());
  auto& kept = Kept();
  kept.erase(std::remove_if(kept.begin(), kept.end(), [&](const auto& e) { return e.first == stream && e.second == object; }),
             kept.end());
}

bool HasUnclaimedObjects(const CObjectStream* stream) {
  using namespace object_stream_claims;
  std::lock_guard<std::mutex> lock(Lock());
  for (const auto& e : Kept())
    if (e.first == stream) return true;
  return false;
}

void CObjectStream::FreeRefused() {
  // Newest first, after the held objects went: a refused object may own
  // references to held ones that point back at it.
  std::vector<CSerializable*> refused;
  refused.swap(m_Refused);
  for (auto it = refused.rbegin(); it != refused.rend(); ++it) {
    if (CRefObject* counted = dynamic_cast<CRefObject*>(*it))
      counted->Release();
    else
      delete *it;
  }
}

int CObjectStream::Attach(CStream* inner) {
  if (!inner) return 0;
  if (!inner->IsOk()) {
    delete inner;
    return 0;
  }
  if (m_Inner) Close();
  if (m_Mode == 0) m_State = STREAM_OK;  // an error kept by the last close
  // Whatever the inner stream holds buffered reaches its device first, so
  // this stream's blocks follow it.
  if (inner->IsWriting() && !inner->IsCompressed()) inner->Flush();
  // A compressed writer's pending bytes (a header written without restart)
  // become a finished zlib stream of their own, ahead of this stream's.
  if (inner->IsWriting() && inner->IsCompressed() && inner->GetBufferedCount() > 0) inner->RestartCompression();
  if (!inner->IsOk()) {
    delete inner;
    return 0;
  }
  uint32_t base = inner->GetBaseOffset();
  int32_t limit = inner->GetLimit();
  uint32_t skip = 0;
  if (inner->IsReading()) {
    // Bytes the inner stream already consumed (a header it detected) are
    // passed over: a compressed body starts behind the header's zlib stream.
    if (inner->IsCompressed()) {
      base += inner->GetRawStreamOffset();
      if (limit >= 0) limit -= static_cast<int32_t>(std::min<uint32_t>(inner->GetRawStreamOffset(), limit));
    } else {
      skip = static_cast<uint32_t>(std::max(inner->TellRead(), 0));
    }
  }
  // A reader takes the inner stream's buffer size: its blocks come straight
  // from the inner device.
  const uint32_t bufferSize = inner->IsReading() ? std::max<uint32_t>(inner->GetBufferSize(), 512) : 512;
  if (!Open(inner->m_Mode, inner->IsWriting() ? 0 : base, limit, bufferSize)) {
    delete inner;
    CStream::Close();
    return 0;
  }
  m_Inner = inner;
  m_BaseOffset = base;
  m_BufferStart = skip;
  m_Reposition = true;
  m_FileValue = inner->GetFileValue();
  m_State = inner->m_State;
  return 1;
}

int CObjectStream::ReadBlock(void* dest, uint32_t* length, int32_t position) {
  if (!m_Inner) {
    *length = 0;
    return STREAM_ERROR;
  }
  return m_Inner->ReadBlock(dest, length, position);
}

int CObjectStream::WriteBlock(const void* src, uint32_t* length, int32_t position) {
  if (!m_Inner) {
    *length = 0;
    return STREAM_ERROR;
  }
  return m_Inner->WriteBlock(src, length, position);
}

int CObjectStream::FlushDevice() { return m_Inner ? m_Inner->FlushDevice() : static_cast<int>(STREAM_ERROR); }

// 0 when a write failed (here, in the final write-out or in the inner
// stream's close); the error state then stays for the caller to see.
int CObjectStream::Close() {
  const bool wasOpen = (m_Mode & (STREAM_READ | STREAM_WRITE)) != 0;
  if (!wasOpen && !m_Inner) return m_State == STREAM_OK ? 1 : 0;
  const uint32_t errors = m_State & (STREAM_BAD_CALL | STREAM_ERROR);
  const bool writing = IsWriting();
  // What a refused read created may hold itself in cycles: unlink it first.
  if (wasOpen && IsReading() && m_State != STREAM_OK) DropCreatedLinks();
  bool failed = wasOpen && errors != 0;
  if (!CStream::Close() && writing) failed = true;
  if (m_Inner) {
    // This stream did the compression; a failed write also fails the inner
    // stream, so a file stream deletes what it wrote.
    m_Inner->m_Mode &= ~STREAM_LEVEL_MASK;
    if (writing && failed) m_Inner->m_State = STREAM_ERROR;
    if (!m_Inner->Close() && writing) failed = true;
    m_Mode = m_Inner->m_Mode;
    delete m_Inner;
    m_Inner = nullptr;
  }
  m_State = writing && failed ? (errors ? errors : static_cast<uint32_t>(STREAM_ERROR)) : STREAM_OK;
  m_Written.clear();
  m_Read.clear();
  m_NextIdentity = 1;
  m_pLastCreated = nullptr;
  ReleaseHeld();
  FreeRefused();
  object_stream_claims::FreeUnclaimed(this);
  return m_State == STREAM_OK ? 1 : 0;
}

void CObjectStream::WriteObjectRef(CSerializable* object) {
  if (!object) {
    WriteU32(0);
    return;
  }
  auto it = std::lower_bound(m_Written.begin(), m_Written.end(), std::make_pair(static_cast<const CSerializable*>(object), 0u),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
  if (it != m_Written.end() && it->first == object) {
    WriteU32(it->second);
    return;
  }
  uint32_t identity = m_NextIdentity++;
  m_Written.insert(it, std::make_pair(static_cast<const CSerializable*>(object), identity));
  WriteU32(identity);
  if (!WriteObject(object) && m_State == STREAM_OK) m_State = STREAM_BAD_CALL;
}

int CObjectStream::WriteObject(CSerializable* object) {
  if (!IsOk() || !g_factory->writeClassId(this, object)) return 0;
  object->Save(this);
  return 1;
}

CSerializable* CObjectStream::ReadObjectRef() {
  m_pLastCreated = nullptr;
  uint32_t identity = 0;
  if (!ReadU32(&identity) || identity == 0) return nullptr;
  auto it = std::lower_bound(m_Read.begin(), m_Read.end(), std::make_pair(identity, static_cast<CSerializable*>(nullptr)),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
  CSerializable* object = nullptr;
  if (it != m_Read.end() && it->first == identity) {
    object = it->second;
  } else {
    object = CreateObject(identity);
    if (!object && m_State == STREAM_OK) m_State = STREAM_BAD_CALL;
    if (object && !IsOk() && !IsHeld(object)) {
      // Created here, not counted and not handed out: nobody else can free it.
      // A counted one may be held by objects read inside it; it goes when the
      // stream closes and its holders release it.
      auto made = std::lower_bound(m_Read.begin(), m_Read.end(), std::make_pair(identity, static_cast<CSerializable*>(nullptr)),
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
      if (made != m_Read.end() && made->first == identity) m_Read.erase(made);
      delete object;
      return nullptr;
    }
    m_pLastCreated = object;
  }
  return IsOk() ? object : nullptr;
}

CSerializable* CObjectStream::ReadOwnedRef() {
  CSerializable* object = ReadRef();
  if (!object || object == m_pLastCreated) return object;
  if (m_State == STREAM_OK) m_State = STREAM_ERROR;
  return nullptr;
}

CSerializable* CObjectStream::ReadBorrowedRef() {
  CSerializable* object = ReadRef();
  if (!object || object != m_pLastCreated || IsHeld(object)) return object;
  RefuseRead(object);
  return nullptr;
}

bool CObjectStream::IsHeld(const CSerializable* object) const {
  return std::find(m_Held.begin(), m_Held.end(), object) != m_Held.end();
}

CSerializable* CObjectStream::CreateObject(uint32_t identity) {
  CSerializable* object = g_factory->readAndCreate(this);
  if (!object) return nullptr;
  auto it = std::lower_bound(m_Read.begin(), m_Read.end(), std::make_pair(identity, static_cast<CSerializable*>(nullptr)),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
  m_Read.insert(it, std::make_pair(identity, object));
  CSerializable* outer = m_pCreating;
  m_pCreating = object;
  object->Load(this);
  m_pCreating = outer;
  return object;
}
