/*
 * Answers questions about a module entry's choices, title, value and flags from the descriptor in
 * the module's data blob. Each query first loads the descriptor with ReadDescriptor, then settles
 * a record number, either from the instance data through CurrentChoice or from the caller through
 * ChoiceReadable, and reads that record through RecordField. Keys come back raw or go through
 * Translate. Nothing is cached, so every call reads the blob again.
 */
#include "game/script/entry_choice.h"

#include <cstring>

#include "engine/Misc/cstring.h"
#include "game/script/script_module.h"
#include "platform/x86/guest_memory.h"

namespace {

// Lives for one query only. The blob pointer is borrowed from the loaded image and is not owned
// here.
struct Descriptor {
  const uint8_t* blob;
  uint32_t blobSize;
  uint32_t at;  // descriptor offset
  uint32_t count, valueOffset, value, flags;
};

// The 64-bit offset keeps the addition from wrapping. In a blob of 100 bytes, offset 96 is the
// last one accepted. The copy allows offsets that are not aligned.
bool BlobWord(const Descriptor& d, uint64_t offset, uint32_t* out) {
  if (offset + 4 > d.blobSize) return false;
  std::memcpy(out, d.blob + offset, 4);
  return true;
}

// The terminator must lie inside the blob, so callers can treat the result as an ordinary C
// string.
const char* BlobText(const Descriptor& d, uint32_t offset) {
  if (offset >= d.blobSize) return nullptr;
  const void* end = std::memchr(d.blob + offset, 0, d.blobSize - offset);
  return end ? reinterpret_cast<const char*>(d.blob + offset) : nullptr;
}

bool ReadDescriptor(CScriptModule* module, int32_t row, Descriptor* d) {
  if (!ScriptEntryRowPresent(module, row)) return false;
  CScriptImage& image = module->Loaded();
  d->blob = image.Data();
  d->blobSize = image.DataSize();
  d->at = image.m_Entries[size_t(row)].descriptor;
  if (!d->blob) return false;
  return BlobWord(*d, d->at, &d->count) && BlobWord(*d, uint64_t(d->at) + 4, &d->valueOffset) &&
         BlobWord(*d, uint64_t(d->at) + 8, &d->value) && BlobWord(*d, uint64_t(d->at) + 12, &d->flags);
}

bool WithoutChoices(const Descriptor& d) { return d.count == 0 && d.valueOffset == 0; }

// Field 0 value, 1 key, 2 second key of record k (k <= count).
bool RecordField(const Descriptor& d, uint32_t k, int field, uint32_t* out) {
  // Record number count is allowed on purpose, since the title sits right after the choices.
  if (k > d.count) return false;
  // Records of 12 bytes follow a header of 16. With the descriptor at 100, the key (field 1) of
  // record 2 is at 100 + 16 + 24 + 4 = 144.
  return BlobWord(d, uint64_t(d.at) + 16 + uint64_t(k) * 12 + uint64_t(field) * 4, out);
}

// Takes two reads, because the record holds the blob offset of the value and not the value itself.
bool RecordValue(const Descriptor& d, uint32_t k, int32_t* out) {
  uint32_t offset, v;
  if (!RecordField(d, k, 0, &offset) || !BlobWord(d, offset, &v)) return false;
  *out = int32_t(v);
  return true;
}

const char* RecordKey(const Descriptor& d, uint32_t k) {
  uint32_t offset;
  return RecordField(d, k, 1, &offset) ? BlobText(d, offset) : nullptr;
}

// The current choice of the instance data, or false when it is not valid.
bool CurrentChoice(const Descriptor& d, uint32_t data, uint32_t dataSize, uint32_t* choice) {
  // With a count of 0, record 0 is also the title record, so the current choice of such an entry
  // gives the title's key and value.
  if (WithoutChoices(d)) {
    *choice = 0;
    return true;
  }
  if (uint64_t(d.valueOffset) + 4 > dataSize) return false;
  uint32_t word = 0;
  // A stored word equal to the count is refused, or the title would pass for a choice.
  if (!x86::GuestMemory::Get().Read32(data + d.valueOffset, &word) || word >= d.count) return false;
  *choice = word;
  return true;
}

// Choice k may be read: below the count, or 0 of an entry without choices.
bool ChoiceReadable(const Descriptor& d, int32_t k) {
  return (k >= 0 && uint32_t(k) < d.count) || (k == 0 && WithoutChoices(d));
}

}  // namespace

bool ScriptEntryRowPresent(CScriptModule* module, int32_t row) {
  if (!module || row < 0) return false;
  const auto& entries = module->Loaded().m_Entries;
  return size_t(row) < entries.size() && entries[size_t(row)].code != 0;
}

int32_t ScriptGetChoiceIndex(CScriptModule* module, int32_t row, uint32_t data, uint32_t dataSize) {
  Descriptor d;
  uint32_t choice;
  if (!ReadDescriptor(module, row, &d) || !CurrentChoice(d, data, dataSize, &choice)) return -1;
  return int32_t(choice);
}

int ScriptGetChoiceText(CScriptModule* module, int32_t row, uint32_t data, uint32_t dataSize, CWString& out) {
  Descriptor d;
  uint32_t choice;
  if (!ReadDescriptor(module, row, &d) || !CurrentChoice(d, data, dataSize, &choice)) return 0;
  const char* key = RecordKey(d, choice);
  // An entry declared without a title (an order only programs give) has no text.
  if (!key || !*key) return 0;
  Translate(out, key);
  return 1;
}

int ScriptIsChoiceValid(CScriptModule* module, int32_t row, int32_t choice) {
  Descriptor d;
  if (!ReadDescriptor(module, row, &d)) return 0;
  // With 3 choices, 0 to 2 are valid and 3 is not. Choice 0 of an entry with a count of 0 falls
  // through to the value offset test.
  if (choice != 0 || d.count != 0) return choice >= 0 && uint32_t(choice) < d.count;
  return d.valueOffset == 0;
}

// Unlike ScriptGetChoiceText, this passes an empty key on to Translate and returns 1.
int ScriptGetChoiceTextAt(CScriptModule* module, int32_t row, int32_t choice, CWString& out) {
  Descriptor d;
  if (!ReadDescriptor(module, row, &d) || !ChoiceReadable(d, choice)) return 0;
  const char* key = RecordKey(d, uint32_t(choice));
  if (!key) return 0;
  Translate(out, key);
  return 1;
}

int ScriptGetChoiceKeyAt(CScriptModule* module, int32_t row, int32_t choice, CString& out) {
  Descriptor d;
  if (!ReadDescriptor(module, row, &d) || !ChoiceReadable(d, choice)) return 0;
  const char* key = RecordKey(d, uint32_t(choice));
  if (!key) return 0;
  out = key;
  return 1;
}

int ScriptGetEntryTitle(CScriptModule* module, int32_t row, CWString& out) {
  Descriptor d;
  if (!ReadDescriptor(module, row, &d)) return 0;
  // The title is the record after the last choice: with 3 choices, 0 to 2, it is record 3.
  const char* key = RecordKey(d, d.count);
  if (!key) return 0;
  Translate(out, key);
  return 1;
}

int ScriptGetEntryTitleKey(CScriptModule* module, int32_t row, CString& out) {
  Descriptor d;
  if (!ReadDescriptor(module, row, &d)) return 0;
  const char* key = RecordKey(d, d.count);
  if (!key) return 0;
  out = key;
  return 1;
}

int32_t ScriptGetChoiceValue(CScriptModule* module, int32_t row, uint32_t data, uint32_t dataSize) {
  Descriptor d;
  uint32_t choice;
  int32_t value;
  if (!ReadDescriptor(module, row, &d) || !CurrentChoice(d, data, dataSize, &choice) ||
      !RecordValue(d, choice, &value))
    return -1;
  return value;
}

int32_t ScriptGetTitleValue(CScriptModule* module, int32_t row) {
  Descriptor d;
  int32_t value;
  if (!ReadDescriptor(module, row, &d) || !RecordValue(d, d.count, &value)) return -1;
  return value;
}

int32_t ScriptGetChoiceValueAt(CScriptModule* module, int32_t row, int32_t choice) {
  Descriptor d;
  int32_t value;
  if (!ReadDescriptor(module, row, &d) || !ChoiceReadable(d, choice) || !RecordValue(d, uint32_t(choice), &value))
    return -1;
  return value;
}

// The value comes from the descriptor header, not from a record, and a row that cannot be read
// gives 0 instead of -1.
int32_t ScriptGetEntryValue(CScriptModule* module, int32_t row) {
  Descriptor d;
  return ReadDescriptor(module, row, &d) ? int32_t(d.value) : 0;
}

int32_t ScriptGetEntryFlags(CScriptModule* module, int32_t row) {
  Descriptor d;
  return ReadDescriptor(module, row, &d) ? int32_t(d.flags) : 0;
}
