/*
 * Turns scan codes into virtual keys, and key numbers into the characters they type, by lookup in
 * constant tables. The character lookup first uses the scan-code table to recognise letters, then
 * tries the keypad digits and decimal point, then the table of plain and shifted characters.
 * Nothing is remembered between calls: the caller passes the modifiers in, and 0 means no result.
 */
#include "platform/input/vkey.h"

#include "platform/input/dik.h"

namespace vkey_cpp {

// Set-1 scan codes 0x00-0x58.
const uint8_t kPlain[0x59] = {
    0,    0x1B, '1',  '2',  '3',  '4',  '5',  '6',  '7',  '8',  '9',  '0',  0xBD, 0xBB, 0x08, 0x09,  // 00
    'Q',  'W',  'E',  'R',  'T',  'Y',  'U',  'I',  'O',  'P',  0xDB, 0xDD, 0x0D, 0x11, 'A',  'S',   // 10
    'D',  'F',  'G',  'H',  'J',  'K',  'L',  0xBA, 0xDE, 0xC0, 0x10, 0xDC, 'Z',  'X',  'C',  'V',   // 20
    'B',  'N',  'M',  0xBC, 0xBE, 0xBF, 0x10, 0x6A, 0x12, 0x20, 0x14, 0x70, 0x71, 0x72, 0x73, 0x74,  // 30
    0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, 0x24, 0x26, 0x21, 0x6D, 0x25, 0x0C, 0x27, 0x6B, 0x23,  // 40
    0x28, 0x22, 0x2D, 0x2E, 0,    0,    0xE2, 0x7A, 0x7B,                                            // 50
};

// code is the low byte of an extended scan code, without the 0x100.
struct Extended {
  uint8_t code;
  uint8_t vk;
};
const Extended kExtended[] = {
    {0x1C, 0x0D}, {0x1D, 0x11}, {0x35, 0x6F}, {0x37, 0x2C}, {0x38, 0x12}, {0x45, 0x13}, {0x47, 0x24},
    {0x48, 0x26}, {0x49, 0x21}, {0x4B, 0x25}, {0x4D, 0x27}, {0x4F, 0x23}, {0x50, 0x28}, {0x51, 0x22},
    {0x52, 0x2D}, {0x53, 0x2E}, {0x5B, 0x5B}, {0x5C, 0x5C}, {0x5D, 0x5D},
};

struct Chars {
  uint8_t dik;
  char plain, shifted;
};
const Chars kChars[] = {
    {DIK_1, '1', '!'},         {DIK_2, '2', '@'},          {DIK_3, '3', '#'},          {DIK_4, '4', '$'},
    {DIK_5, '5', '%'},         {DIK_6, '6', '^'},          {DIK_7, '7', '&'},          {DIK_8, '8', '*'},
    {DIK_9, '9', '('},         {DIK_0, '0', ')'},          {DIK_MINUS, '-', '_'},      {DIK_EQUALS, '=', '+'},
    {DIK_LBRACKET, '[', '{'},  {DIK_RBRACKET, ']', '}'},   {DIK_SEMICOLON, ';', ':'},  {DIK_APOSTROPHE, '\'', '"'},
    {DIK_GRAVE, '`', '~'},     {DIK_BACKSLASH, '\\', '|'}, {DIK_COMMA, ',', '<'},      {DIK_PERIOD, '.', '>'},
    {DIK_SLASH, '/', '?'},     {DIK_SPACE, ' ', ' '},      {DIK_RETURN, '\r', '\r'},   {DIK_NUMPADENTER, '\r', '\r'},
    {DIK_BACK, 8, 8},          {DIK_TAB, 9, 9},            {DIK_ESCAPE, 27, 27},       {DIK_MULTIPLY, '*', '*'},
    {DIK_SUBTRACT, '-', '-'},  {DIK_ADD, '+', '+'},        {DIK_DIVIDE, '/', '/'},     {DIK_OEM_102, '\\', '|'},
};

// The position is the digit typed, so the order must stay 0 to 9.
const uint8_t kKeypad[] = {DIK_NUMPAD0, DIK_NUMPAD1, DIK_NUMPAD2, DIK_NUMPAD3, DIK_NUMPAD4,
                           DIK_NUMPAD5, DIK_NUMPAD6, DIK_NUMPAD7, DIK_NUMPAD8, DIK_NUMPAD9};

}  // namespace vkey_cpp

uint8_t Input_VirtualKeyFromScan(uint32_t scan) {
  using namespace vkey_cpp;
  if (scan < sizeof(kPlain)) return kPlain[scan];
  // Refuses 0x59 to 0xFF and everything from 0x200 up. An extended code has its own meaning: 0x135
  // gives 0x6F, while plain 0x35 gives 0xBF.
  if ((scan & ~0xFFu) != 0x100) return 0;
  for (const Extended& e : kExtended)
    if (e.code == (scan & 0xFF)) return e.vk;
  return 0;
}

uint8_t Input_CharFromDik(uint8_t dik, int32_t shift, int32_t capsLock, int32_t numLock) {
  using namespace vkey_cpp;
  // Key numbers from 0x80 up become scan code 0, which maps to no key, so they cannot be mistaken
  // for letters.
  uint8_t vk = Input_VirtualKeyFromScan(dik < 0x80 ? dik : 0);
  // Shift and Caps Lock cancel each other: either alone gives 'A', both or neither give 'a' (65 +
  // 32 = 97).
  if (vk >= 'A' && vk <= 'Z') return uint8_t((shift != 0) != (capsLock != 0) ? vk : vk + ('a' - 'A'));
  for (int i = 0; i < 10; ++i)
    if (kKeypad[i] == dik) return numLock ? uint8_t('0' + i) : 0;
  if (dik == DIK_DECIMAL) return numLock ? '.' : 0;
  // Caps Lock plays no part here: with it on, the 1 key still types '1' and needs Shift for '!'.
  for (const Chars& c : kChars)
    if (c.dik == dik) return uint8_t(shift ? c.shifted : c.plain);
  return 0;
}
