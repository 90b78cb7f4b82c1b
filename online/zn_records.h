// What the online client keeps: its send and receive buffers and its records
// of the service's games, ladder and user information.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "engine/Misc/guid.h"

// A growable byte queue: received bytes not yet cut into lines, or command
// lines not yet sent.
class TextBuffer {
 public:
  TextBuffer() { m_data.reserve(4096); }
  void Append(const void* bytes, int n);
  // Text and its terminating zero.
  void AppendLine(const CString& line) { Append(line.c_str(), line.GetLength() + 1); }
  bool HasLine() const;
  bool NotEmpty() const { return !m_data.empty(); }
  int Count() const { return int(m_data.size()); }
  const uint8_t* Data() const { return m_data.data(); }
  // Removes n bytes from the front; true when the queue became empty.
  bool Consume(int n);
  // Takes the zero-terminated text at the front (HasLine must hold).
  CString PopLine();
  void Clear() { m_data.clear(); }

 private:
  std::vector<uint8_t> m_data;
};

// One block being sent or received.
class BinaryBlock {
 public:
  bool IsComplete() const { return m_data.empty() || m_position == Size(); }
  bool IsPresent() const { return !m_data.empty(); }
  // Refused (0) while an incomplete block is present; 1 when n != 0.
  int Assign(const void* bytes, uint32_t n);
  int Allocate(uint32_t n);
  uint32_t Size() const { return uint32_t(m_data.size()); }
  uint32_t Position() const { return m_position; }
  uint32_t RemainingCount() const { return Size() - m_position; }
  uint8_t* RemainingData() { return m_data.data() + m_position; }
  const uint8_t* Data() const { return m_data.data(); }
  // True when the block became complete.
  bool Advance(uint32_t k);
  void Clear() {
    m_data.clear();
    m_data.shrink_to_fit();
    m_position = 0;
  }

 private:
  std::vector<uint8_t> m_data;
  uint32_t m_position = 0;
};

struct ZNGameRecord {
  GUID Guid = {};
  CWString Name;
  CWString Password;
  uint32_t HostAddress = 0;
  CWString LevelName;
  int32_t Detailed = 0;
  uint32_t Value1 = 0;
  uint32_t PlayerCount = 0;
};

// Games the service announced, in order; found by exact name.
class ZNGameList {
 public:
  int Count() const { return int(m_games.size()); }
  ZNGameRecord& operator[](int i) { return m_games[size_t(i)]; }
  const ZNGameRecord& operator[](int i) const { return m_games[size_t(i)]; }
  void Append(const ZNGameRecord& game) { m_games.push_back(game); }
  void RemoveAt(int i) { m_games.erase(m_games.begin() + i); }
  // Index of the game with exactly this name (case counts), or -1.
  int Find(const char16_t* name) const;

 private:
  std::vector<ZNGameRecord> m_games;
};

const int ZN_NAME_CHARS = 256;  // 255 characters and the terminator

struct ZNGamePlayerSlot {
  char16_t Name[ZN_NAME_CHARS];
  int32_t Result;
};

struct ZNLadderRow {
  char16_t Name[ZN_NAME_CHARS];
  int32_t Count1;
  int32_t Count2;
  int32_t Count3;
  char16_t Date[ZN_NAME_CHARS];
  int32_t Score;
};

const int ZN_LADDER_ROWS = 10;
const int ZN_GAME_PLAYERS = 16;

struct ZNUserInfo {
  CWString Name;
  int32_t ShownGameKind = 0;
  CWString Place;
  CWString Email;
  CWString Location;
  uint8_t Age = 255;
  uint8_t Gender = 255;
  CWString Description;
  std::vector<int32_t> GameKinds;
  std::vector<CWString> LastPlayed;
  // Five entries per block: all time, this week, this month, last week,
  // last month; block b, period p at b * 5 + p.
  std::vector<uint32_t> Victories, Defeats, Disconnects, Position, Ranks;

  void ResetLists();
};

struct ZNAccountRecord {
  CWString UserName;
  CWString Password;
};

// Copies text into a fixed field, cut to its first 255 characters.
void ZNCopyName(char16_t (&field)[ZN_NAME_CHARS], const char16_t* text);
