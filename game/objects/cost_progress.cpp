/*
 * Turns a base time and three base costs into scaled amounts with a rate per step, tracks how far
 * payment has come, and stores the queue records that embed this state. Setup starts a cost and
 * fixes the two percentages; Reprice applies them again to new base values without touching what
 * was paid, and Recompute derives progress from the payments. Every Load reads its fields in the
 * order the matching Save writes them, so the two must change together. Some Loads also branch on
 * the stream version to accept older layouts.
 */
#include "game/objects/cost_progress.h"

#include <cstring>

#include "engine/Misc/stream.h"
#include "game/objects/object_factory.h"
#include "game/objects/resource_matrix.h"

namespace {

// Thresholds for IsVersionAtLeast: from the first a secondary production entry has a position,
// from the second a cost holds integers, from the third a production entry carries its cost.
const uint32_t kCostVersion21 = 0x01025653;
const uint32_t kCostVersion23 = 0x03025653;
const uint32_t kCostVersion27 = 0x07025653;

// Rounds a positive quotient up: 100 over 30 is 3 remainder 10, so 4. A divisor of 0 or less
// counts as 1, which lets a zero duration charge the whole amount in one step.
int32_t CeilDiv(int32_t a, int32_t d) {
  if (d <= 0) d = 1;
  int64_t q = static_cast<int64_t>(a) / d;
  if (static_cast<int64_t>(a) % d > 0) ++q;
  return static_cast<int32_t>(q);
}

// Copies the bytes, since reading an integer through a float pointer would break the aliasing
// rules.
float BitsToFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

void WriteI32(CStream* stream, int32_t v) { stream->WriteU32(static_cast<uint32_t>(v)); }

void WritePosition(CStream* stream, const CPosition16& p) {
  stream->WriteU16(p.x);
  stream->WriteU16(p.y);
  stream->WriteU16(p.z);
}

void ReadPosition(CStream* stream, CPosition16& p) {
  stream->ReadU16(&p.x);
  stream->ReadU16(&p.y);
  stream->ReadU16(&p.z);
}

}  // namespace

// The product is formed in 64 bits. A remainder of exactly 50 is dropped: 50 at 101 percent is
// 5050, giving 50, while 51 at 101 percent is 5151, giving 52.
int32_t ScalePercent(int32_t x, int32_t p) {
  int64_t product = static_cast<int64_t>(x) * p;
  int64_t q = product / 100;
  if (product % 100 > 50) ++q;
  return static_cast<int32_t>(q);
}

void CCostProgress::Setup(int32_t kind, int32_t baseTime, const int32_t baseCosts[3], int32_t timePercent,
                          int32_t pricePercent) {
  m_nKind = kind;
  m_nTask = -1;
  m_nDone = 0;
  m_nProgress = 0;
  m_nTotalRequired = 0;
  // Must be known before the loop, because the step sizes divide by it.
  m_nDuration = ScalePercent(baseTime, timePercent);
  for (int r = 0; r < 3; ++r) {
    m_nRequired[r] = ScalePercent(baseCosts[r], pricePercent);
    m_nPaid[r] = 0;
    // Rounding up makes the steps cover the cost within the duration: 250 over 100 gives 3 per
    // step, where 2 would leave 50 unpaid.
    m_nStep[r] = CeilDiv(m_nRequired[r], m_nDuration);
    m_nTotalRequired += m_nRequired[r];
  }
  m_nPricePercent = pricePercent;
  m_nTimePercent = timePercent;
  m_nStepCounter = 0;
}

// Paid amounts stay as they are; required amounts, steps, total and the done state are worked out
// anew with the percentages kept from Setup.
void CCostProgress::Reprice(int32_t baseTime, const int32_t baseCosts[3], int32_t timeBound) {
  if (baseTime >= 0) {
    m_nDuration = ScalePercent(baseTime, m_nTimePercent);
    // A shortened duration must not leave progress beyond its end.
    if (m_nDuration < m_nProgress) m_nProgress = m_nDuration;
  }
  m_nTotalRequired = 0;
  bool fullyPaid = true;
  for (int r = 0; r < 3; ++r) {
    m_nRequired[r] = ScalePercent(baseCosts[r], m_nPricePercent);
    m_nStep[r] = CeilDiv(m_nRequired[r], m_nDuration);
    m_nTotalRequired += m_nRequired[r];
    // Resources are compared one by one, so overpaying one does not make up for a shortfall in
    // another.
    if (m_nPaid[r] < m_nRequired[r]) fullyPaid = false;
  }
  // A time-bound cost needs both full payment and elapsed time. Otherwise payment alone decides,
  // and progress is derived from it.
  if (timeBound) {
    m_nDone = fullyPaid && m_nProgress >= m_nDuration;
  } else {
    m_nDone = fullyPaid;
    Recompute(0);
  }
}

// Progress is the paid share of the duration, rounded down: 150 paid of 300 with duration 80 gives
// 40. A nonzero skip or a total of 0 leaves progress unchanged, the latter also avoiding a
// division by zero.
void CCostProgress::Recompute(int32_t skip) {
  if (skip || m_nTotalRequired <= 0) return;
  int64_t paid = static_cast<int64_t>(m_nPaid[0]) + m_nPaid[1] + m_nPaid[2];
  m_nProgress = static_cast<int32_t>(paid * m_nDuration / m_nTotalRequired);
}

void CCostProgress::Save(CStream* stream) const {
  for (int32_t v : {m_nKind, m_nTask, m_nDone, m_nProgress, m_nDuration, m_nRequired[0], m_nRequired[1],
                    m_nRequired[2], m_nTotalRequired, m_nPaid[0], m_nPaid[1], m_nPaid[2], m_nStep[0], m_nStep[1],
                    m_nStep[2], m_nTimePercent, m_nPricePercent, m_nStepCounter})
    WriteI32(stream, v);
}

void CCostProgress::Load(CStream* stream) {
  int32_t* head[] = {&m_nKind, &m_nTask, &m_nDone, &m_nProgress, &m_nDuration, &m_nRequired[0],
                     &m_nRequired[1], &m_nRequired[2], &m_nTotalRequired};
  for (int32_t* f : head) stream->ReadI32(f);
  bool integers = stream->IsVersionAtLeast(kCostVersion23);
  for (int32_t& paid : m_nPaid) ReadAmount(stream, &paid);
  for (int32_t& step : m_nStep) {
    uint32_t bits = 0;
    // A failed read ends the loop and leaves the remaining steps at their former values.
    if (!stream->ReadU32(&bits)) break;
    if (integers) {
      step = static_cast<int32_t>(bits);
    } else {
      float f = BitsToFloat(bits);
      step = RoundOldAmount(f);
      // A small positive step that rounds to 0 is raised to 1, so a resource still being paid
      // keeps a nonzero rate.
      if (f > 0 && step == 0) step = 1;
    }
  }
  for (int32_t* percent : {&m_nTimePercent, &m_nPricePercent}) {
    uint32_t bits = 0;
    if (!stream->ReadU32(&bits)) break;
    if (integers) {
      *percent = static_cast<int32_t>(bits);
    } else {
      // Old percentages are fractions, so 0.75 becomes 75. The range test also turns NaN into 0,
      // as converting such a float to an integer is undefined.
      float scaled = BitsToFloat(bits) * 100.0f;
      *percent = (scaled > -2147483648.0f && scaled < 2147483647.0f) ? static_cast<int32_t>(scaled) : 0;
    }
  }
  // Older data has no counter, so progress stands in for it.
  if (integers)
    stream->ReadI32(&m_nStepCounter);
  else
    m_nStepCounter = m_nProgress;
}

// ---------------------------------------------------------------------------

void CQueueObjectRef::Set(CRefObject* object) {
  // With the same object there is nothing to count. Otherwise the new reference is taken before
  // the old one is dropped, in case the old object holds the last reference to the new one.
  if (object == m_pObject) return;
  if (object) object->AddRef();
  if (m_pObject) m_pObject->Release();
  m_pObject = object;
}

void CQueueObjectRef::Save(CStream* stream) const { WriteObjectReference(stream, m_pObject); }

void CQueueObjectRef::Load(CStream* stream) { ReadObjectReference(stream, &m_pObject); }

void CResearchEntry::Save(CStream* stream) {
  m_Cost.Save(stream);
  WriteResearchID(stream, m_Research);
  WriteI32(stream, m_nValue);
}

void CResearchEntry::Load(CStream* stream) {
  m_Cost.Load(stream);
  m_Research = ReadResearchID(stream);
  stream->ReadI32(&m_nValue);
}

void CProductionEntry::Save(CStream* stream) {
  WriteI32(stream, m_nQueueNumber);
  WriteI32(stream, m_nProductKind);
  WriteParamID(stream, m_Product);
  WriteI32(stream, m_nDesign);
  WriteI32(stream, m_nValue1);
  WriteI32(stream, m_nValue2);
  stream->WriteU16(m_nWord1);
  stream->WriteU16(m_nWord2);
  WriteI32(stream, m_nState);
  m_Cost.Save(stream);
}

void CProductionEntry::Load(CStream* stream) {
  stream->ReadI32(&m_nQueueNumber);
  stream->ReadI32(&m_nProductKind);
  m_Product = ReadParamID(stream);
  stream->ReadI32(&m_nDesign);
  stream->ReadI32(&m_nValue1);
  stream->ReadI32(&m_nValue2);
  stream->ReadU16(&m_nWord1);
  stream->ReadU16(&m_nWord2);
  stream->ReadI32(&m_nState);
  // Older data has no cost here; resetting it keeps a reused entry from holding on to its previous
  // cost.
  if (stream->IsVersionAtLeast(kCostVersion27))
    m_Cost.Load(stream);
  else
    m_Cost = CCostProgress();
}

// The cost comes first here but last in CProductionEntry, so the two layouts are not
// interchangeable.
void CSecondaryProductionEntry::Save(CStream* stream) {
  m_Cost.Save(stream);
  WriteI32(stream, m_nQueueNumber);
  WriteI32(stream, m_nProductKind);
  WriteParamID(stream, m_Product);
  WriteI32(stream, m_nDesign);
  WriteI32(stream, m_nValue);
  stream->WriteU16(m_nWord1);
  stream->WriteU16(m_nWord2);
  WritePosition(stream, m_Position);
  WriteI32(stream, m_nPlaced);
}

void CSecondaryProductionEntry::Load(CStream* stream) {
  m_Cost.Load(stream);
  stream->ReadI32(&m_nQueueNumber);
  stream->ReadI32(&m_nProductKind);
  m_Product = ReadParamID(stream);
  stream->ReadI32(&m_nDesign);
  stream->ReadI32(&m_nValue);
  stream->ReadU16(&m_nWord1);
  stream->ReadU16(&m_nWord2);
  // Older entries end before the position, so both remaining fields get their defaults and nothing
  // more is read.
  if (stream->IsVersionAtLeast(kCostVersion21)) {
    ReadPosition(stream, m_Position);
    stream->ReadI32(&m_nPlaced);
  } else {
    m_Position = CPosition16();
    m_nPlaced = 0;
  }
}

void CPaidPartEntry::Save(CStream* stream) {
  m_Cost.Save(stream);
  WriteI32(stream, m_nValue);
  WriteI32(stream, m_nKey);
  WriteParamID(stream, m_Part);
  WriteParamID(stream, m_Second);
  m_Object.Save(stream);
}

void CPaidPartEntry::Load(CStream* stream) {
  m_Cost.Load(stream);
  stream->ReadI32(&m_nValue);
  stream->ReadI32(&m_nKey);
  m_Part = ReadParamID(stream);
  m_Second = ReadParamID(stream);
  m_Object.Load(stream);
}

void CObjectEntry::Save(CStream* stream) {
  m_Object.Save(stream);
  for (int32_t v : m_nValues) WriteI32(stream, v);
}

void CObjectEntry::Load(CStream* stream) {
  m_Object.Load(stream);
  for (int32_t& v : m_nValues) stream->ReadI32(&v);
}

void CResourceSourceLink::Save(CStream* stream) {
  for (int32_t v : m_nValues) WriteI32(stream, v);
  m_Object.Save(stream);
  WritePosition(stream, m_Position);
}

void CResourceSourceLink::Load(CStream* stream) {
  for (int32_t& v : m_nValues) stream->ReadI32(&v);
  m_Object.Load(stream);
  ReadPosition(stream, m_Position);
}

void CTaskOwnerEntry::Save(CStream* stream) {
  m_Object.Save(stream);
  WriteI32(stream, m_nTask);
}

void CTaskOwnerEntry::Load(CStream* stream) {
  m_Object.Load(stream);
  stream->ReadI32(&m_nTask);
}
