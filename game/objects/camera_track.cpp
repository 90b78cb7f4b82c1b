/*
 * Moves camera-track records between memory and a CStream. The stream carries no slot numbers, so
 * a Load has to read exactly the fields its Save wrote, in the same order. A track writes its
 * items and two names; an entry mixes key lists, a byte list and texts with plain 32-bit slots,
 * whose order comes from two tables that both directions share.
 */
#include "game/objects/camera_track.h"

#include "engine/Misc/stream.h"

uint32_t CameraTrackEntryDefault62 = 0x44960000;  // 1200.0f

namespace {

// Value slots in saved order, between the byte list and the texts.
const uint8_t kEntrySlotsBeforeTexts[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                          33, 32, 34, 35, 36, 37, 38, 47, 48, 41, 42, 39, 40, 45, 46, 43,
                                          44, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58};
// Together with the table above, this names slots 16-58 and 61-64 once each. Reordering either
// table changes the layout for Save and Load alike, so data already saved would land in the wrong
// slots.
const uint8_t kEntrySlotsAfterTexts[] = {61, 62, 63, 64};

}  // namespace

void CCameraTrackKeyElement::Save(CStream* stream, const CCameraTrackKey& key) {
  for (uint32_t v : key.nValues) stream->WriteU32(v);
}

// Stops at the first failed read; the values before it have already been replaced by then.
bool CCameraTrackKeyElement::Load(CStream* stream, CCameraTrackKey& key) {
  for (uint32_t& v : key.nValues)
    if (!stream->ReadU32(&v)) return false;
  return true;
}

void CCameraTrackByteElement::Save(CStream* stream, const uint8_t& value) { stream->WriteByte(value); }

bool CCameraTrackByteElement::Load(CStream* stream, uint8_t& value) { return stream->ReadU8(&value); }

CCameraTrackEntry::CCameraTrackEntry() {
  // Clears the unused places of the embedded slots too. Slot 62 has to be set after this loop, or
  // it would end as 0.
  for (uint32_t& slot : m_nSlots) slot = 0;
  // The variable is read at construction, so changing it affects later entries only.
  m_nSlots[62] = CameraTrackEntryDefault62;
}

void CCameraTrackEntry::Save(CStream* stream) {
  stream->WriteU32(m_nSlots[0]);
  m_Keys[0].Save(stream);
  m_Keys[1].Save(stream);
  m_Bytes.Save(stream);
  for (uint8_t slot : kEntrySlotsBeforeTexts) stream->WriteU32(m_nSlots[slot]);
  StreamWriteString(stream, m_Texts[0]);
  StreamWriteString(stream, m_Texts[1]);
  for (uint8_t slot : kEntrySlotsAfterTexts) stream->WriteU32(m_nSlots[slot]);
}

void CCameraTrackEntry::Load(CStream* stream) {
  stream->ReadU32(&m_nSlots[0]);
  m_Keys[0].Load(stream);
  m_Keys[1].Load(stream);
  m_Bytes.Load(stream);
  for (uint8_t slot : kEntrySlotsBeforeTexts) stream->ReadU32(&m_nSlots[slot]);
  StreamReadString(stream, m_Texts[0]);
  StreamReadString(stream, m_Texts[1]);
  for (uint8_t slot : kEntrySlotsAfterTexts) stream->ReadU32(&m_nSlots[slot]);
}

void CCameraTrackItem::Save(CStream* stream) {
  StreamWriteString(stream, m_Text0);
  stream->WriteU32(m_nValue1);
  StreamWriteString(stream, m_Text2);
  for (uint32_t v : m_nValues) stream->WriteU32(v);
}

void CCameraTrackItem::Load(CStream* stream) {
  StreamReadString(stream, m_Text0);
  stream->ReadU32(&m_nValue1);
  StreamReadString(stream, m_Text2);
  for (uint32_t& v : m_nValues) stream->ReadU32(&v);
}

void CCameraTrack::Save(CStream* stream) {
  m_Items.Save(stream);
  StreamWriteString(stream, m_Names[0]);
  StreamWriteString(stream, m_Names[1]);
}

void CCameraTrack::Load(CStream* stream) {
  m_Items.Load(stream);
  StreamReadString(stream, m_Names[0]);
  StreamReadString(stream, m_Names[1]);
}
