/*
 * Converts a DialogDesc to the bytes of a Windows dialog template and back, in the standard or the
 * extended layout. Both directions go through the header, menu, class, title, optional font block
 * and then the items, each item starting on a 4-byte boundary. The extended flag decides field
 * order and widths throughout, so a layout change has to be made in both the encoder and the
 * decoder. Decoding stops at the first failed read and reports it through Fail().
 */
#include "platform/resources/dialog_template.h"

#include "platform/resources/res_bytes.h"

namespace dialog_template_cpp {
using namespace resbytes;

void PutString(std::vector<uint8_t>* o, const std::u16string& s) {
  for (char16_t c : s) PutU16(o, uint16_t(c));
  PutU16(o, 0);
}

// An ordinal of 0 or more wins over the name and is marked by a leading 0xFFFF: 128 becomes the
// words FFFF 0080. An empty name is a single zero word.
void PutNameOrId(std::vector<uint8_t>* o, const ResNameOrId& v) {
  if (v.ordinal >= 0) {
    PutU16(o, 0xFFFF);
    PutU16(o, uint16_t(v.ordinal));
  } else {
    PutString(o, v.name);
  }
}

// Alignment counts from the start of the vector, so the template must begin at offset 0: a size of
// 30 grows to 32.
void Pad4(std::vector<uint8_t>* o) {
  while (o->size() % 4) o->push_back(0);
}

// The first word tells the three forms apart: 0xFFFF announces an ordinal, 0 is an empty name, and
// anything else is already the first character. That character is put back in front of the rest,
// so for "OK" first holds 'O' and String() supplies "K".
bool ReadNameOrId(Reader& r, ResNameOrId* v) {
  uint16_t first;
  if (!r.U16(&first)) return false;
  if (first == 0xFFFF) {
    uint16_t ordinal;
    if (!r.U16(&ordinal)) return false;
    v->ordinal = ordinal;
    v->name.clear();
    return true;
  }
  v->ordinal = -1;
  v->name.clear();
  if (!first) return true;
  std::u16string rest;
  if (!r.String(&rest)) return false;
  v->name = char16_t(first) + rest;
  return true;
}

// Returns false in every case so that callers can report and leave in one statement; error may be
// null.
bool Fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

// The fixed part of one item: 18 bytes standard, 24 extended, then at least
// a class word, a title word and the creation-data count.
size_t SmallestItem(bool extended) { return (extended ? 24u : 18u) + 6u; }

// Skips the padding that Pad4() wrote, then reads one item. On failure the item may be partly
// filled.
bool ReadItem(Reader& r, bool extended, DialogItemDesc* item, std::string* error) {
  if (!r.Align4()) return Fail(error, "item runs past the end");
  bool ok;
  if (extended) {
    // The && chain keeps the reads in order and stops at the first that fails. The extended layout
    // has exStyle before style, the standard one the reverse.
    ok = r.U32(&item->helpId) && r.U32(&item->exStyle) && r.U32(&item->style) && r.I16(&item->x) && r.I16(&item->y) &&
         r.I16(&item->cx) && r.I16(&item->cy) && r.U32(&item->id);
  } else {
    uint16_t id = 0;
    ok = r.U32(&item->style) && r.U32(&item->exStyle) && r.I16(&item->x) && r.I16(&item->y) && r.I16(&item->cx) &&
         r.I16(&item->cy) && r.U16(&id);
    item->id = id;
  }
  if (!ok) return Fail(error, "item header runs past the end");
  if (!ReadNameOrId(r, &item->windowClass)) return Fail(error, "item class without its end");
  if (!ReadNameOrId(r, &item->title)) return Fail(error, "item title without its end");
  uint16_t extra;
  if (!r.U16(&extra)) return Fail(error, "item creation-data count runs past the end");
  if (!r.Bytes(extra, &item->creationData)) return Fail(error, "item creation data runs past the end");
  return true;
}

}  // namespace dialog_template_cpp

using namespace dialog_template_cpp;

void EncodeDialogTemplate(const DialogDesc& d, std::vector<uint8_t>* out) {
  std::vector<uint8_t>& o = *out;
  // Old contents must go, since Pad4() measures from the start of this vector.
  o.clear();
  const uint16_t count = uint16_t(d.items.size());
  if (d.extended) {
    PutU16(&o, 1);
    PutU16(&o, 0xFFFF);
    PutU32(&o, d.helpId);
    PutU32(&o, d.exStyle);
    PutU32(&o, d.style);
  } else {
    PutU32(&o, d.style);
    PutU32(&o, d.exStyle);
  }
  PutU16(&o, count);
  for (int16_t v : {d.x, d.y, d.cx, d.cy}) PutU16(&o, uint16_t(v));
  PutNameOrId(&o, d.menu);
  PutNameOrId(&o, d.windowClass);
  PutString(&o, d.title);
  // The style bit alone decides whether a font block exists; the decoder tests the same bit, so a
  // face without it is not written.
  if (d.style & kDialogSetFont) {
    PutU16(&o, d.pointSize);
    if (d.extended) {
      PutU16(&o, d.weight);
      PutU8(&o, d.italic);
      PutU8(&o, d.charset);
    }
    PutString(&o, d.face);
  }
  for (const DialogItemDesc& it : d.items) {
    Pad4(&o);
    if (d.extended) {
      PutU32(&o, it.helpId);
      PutU32(&o, it.exStyle);
      PutU32(&o, it.style);
    } else {
      PutU32(&o, it.style);
      PutU32(&o, it.exStyle);
    }
    for (int16_t v : {it.x, it.y, it.cx, it.cy}) PutU16(&o, uint16_t(v));
    // The standard layout keeps only the low 16 bits of an id: 0xFFFFFFFF is written as 0xFFFF and
    // decodes as 65535. The help id has no place there at all.
    if (d.extended) PutU32(&o, it.id);
    else PutU16(&o, uint16_t(it.id));
    PutNameOrId(&o, it.windowClass);
    PutNameOrId(&o, it.title);
    PutU16(&o, uint16_t(it.creationData.size()));
    o.insert(o.end(), it.creationData.begin(), it.creationData.end());
  }
}

bool DecodeDialogTemplate(const uint8_t* data, size_t size, DialogDesc* desc, std::string* error) {
  // Filled locally and moved to *desc at the very end, so a failed decode leaves *desc as it was.
  DialogDesc d;
  Reader r(data, size);
  uint16_t count = 0;
  // The extended layout has its 0xFFFF signature in bytes 2 and 3, where the standard one has the
  // upper half of style. The size test guards both reads.
  d.extended = size >= 4 && data[2] == 0xFF && data[3] == 0xFF;
  bool ok;
  if (d.extended) {
    uint16_t version, signature;
    ok = r.U16(&version) && r.U16(&signature) && r.U32(&d.helpId) && r.U32(&d.exStyle) && r.U32(&d.style);
  } else {
    ok = r.U32(&d.style) && r.U32(&d.exStyle);
  }
  ok = ok && r.U16(&count) && r.I16(&d.x) && r.I16(&d.y) && r.I16(&d.cx) && r.I16(&d.cy);
  if (!ok) return Fail(error, "header runs past the end");
  if (!ReadNameOrId(r, &d.menu)) return Fail(error, "menu without its end");
  if (!ReadNameOrId(r, &d.windowClass)) return Fail(error, "window class without its end");
  if (!r.String(&d.title)) return Fail(error, "title without its end");
  if (d.style & kDialogSetFont) {
    ok = r.U16(&d.pointSize);
    if (ok && d.extended) ok = r.U16(&d.weight) && r.U8(&d.italic) && r.U8(&d.charset);
    if (!ok || !r.String(&d.face)) return Fail(error, "font block runs past the end");
  }
  // Every item needs at least its fixed part: a count the bytes cannot hold
  // is refused before anything is allocated for it.
  if (size_t(count) * SmallestItem(d.extended) > r.Left()) return Fail(error, "item count larger than the data");
  // Three standard items, for example, need at least 3 * 24 = 72 bytes to get here. That is a
  // lower bound without padding, names or creation data, so ReadItem() still checks its own reads.
  d.items.resize(count);
  for (DialogItemDesc& item : d.items)
    if (!ReadItem(r, d.extended, &item, error)) return false;
  *desc = std::move(d);
  // Bytes after the last item are not treated as an error.
  return true;
}
