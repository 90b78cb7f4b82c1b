/*
 * Moves bytes through the two buffers, looks games up by name and copies text into fixed name
 * fields. The queue holds zero-terminated lines: bytes are appended at the back and PopLine cuts
 * one line at a time off the front. A block takes new contents only when it is empty or its
 * position has reached its size.
 */
#include "online/zn_records.h"

#include <cstring>

void TextBuffer::Append(const void* bytes, int n) {
  if (n <= 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  m_data.insert(m_data.end(), p, p + n);
}

bool TextBuffer::HasLine() const { return !m_data.empty() && memchr(m_data.data(), 0, m_data.size()) != nullptr; }

bool TextBuffer::Consume(int n) {
  if (n > Count()) n = Count();
  if (n > 0) m_data.erase(m_data.begin(), m_data.begin() + n);
  return m_data.empty();
}

CString TextBuffer::PopLine() {
  const void* zero = memchr(m_data.data(), 0, m_data.size());
  if (!zero) return CString();
  int n = int(static_cast<const uint8_t*>(zero) - m_data.data());
  CString line(reinterpret_cast<const char*>(m_data.data()), n);
  // n + 1 takes the terminator too; left behind, it would be read as an empty line by the next
  // PopLine.
  Consume(n + 1);
  return line;
}

int BinaryBlock::Assign(const void* bytes, uint32_t n) {
  if (!IsComplete()) return 0;
  m_data.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + n);
  m_position = 0;
  return n != 0;
}

int BinaryBlock::Allocate(uint32_t n) {
  if (!IsComplete()) return 0;
  m_data.assign(n, 0);
  m_position = 0;
  return n != 0;
}

bool BinaryBlock::Advance(uint32_t k) {
  // Clamping keeps the position within the size, so the unsigned RemainingCount cannot wrap.
  if (k > RemainingCount()) k = RemainingCount();
  m_position += k;
  return m_position == Size();
}

int ZNGameList::Find(const char16_t* name) const {
  CWString key(name ? name : u"");
  for (int i = 0; i < Count(); ++i)
    if (m_games[size_t(i)].Name == key) return i;
  return -1;
}

void ZNUserInfo::ResetLists() {
  GameKinds.clear();
  LastPlayed.clear();
  Victories.clear();
  Defeats.clear();
  Disconnects.clear();
  Position.clear();
  Ranks.clear();
}

void ZNCopyName(char16_t (&field)[ZN_NAME_CHARS], const char16_t* text) {
  int n = 0;
  if (text)
    for (; n < ZN_NAME_CHARS - 1 && text[n]; ++n) field[n] = text[n];
  field[n] = 0;
}
