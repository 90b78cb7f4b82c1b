// Dialog templates in the two binary forms of the resource packs (standard
// and extended), item by item, and their writer. The reader checks every
// count, string end and creation-data length against the bytes it has; a
// damaged template is refused whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A name-or-ordinal field: ordinal >= 0 is the 0xFFFF form, else the name
// (empty name: the field is absent).
struct ResNameOrId {
  int32_t ordinal = -1;
  std::u16string name;
  bool Present() const { return ordinal >= 0 || !name.empty(); }
};

struct DialogItemDesc {
  uint32_t helpId = 0, exStyle = 0, style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t id = 0;  // 16 bits in the standard form
  ResNameOrId windowClass;  // ordinal: a class atom (0x80 Button ... 0x85 ComboBox)
  ResNameOrId title;
  std::vector<uint8_t> creationData;
};

struct DialogDesc {
  bool extended = false;
  uint32_t helpId = 0, exStyle = 0, style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  ResNameOrId menu, windowClass;
  std::u16string title;
  // Used when style has DS_SETFONT (0x40); weight, italic and charset only in the extended form.
  uint16_t pointSize = 0, weight = 0;
  uint8_t italic = 0, charset = 0;
  std::u16string face;
  std::vector<DialogItemDesc> items;
};

constexpr uint32_t kDialogSetFont = 0x40;
// Item titles are converted into a buffer of this many bytes (terminator included).
constexpr size_t kDialogTitleBytes = 260;

void EncodeDialogTemplate(const DialogDesc& desc, std::vector<uint8_t>* out);
// Fails with a reason on any field that runs past the data, a string without
// its terminator, an item count the bytes cannot hold or a creation-data
// block longer than what is left.
bool DecodeDialogTemplate(const uint8_t* data, size_t size, DialogDesc* desc, std::string* error);
