/*
 * Holds the calculations behind the skirmish set-up as plain functions over numbers, arrays and
 * rectangles. The page hands in its combo selections and writes the corrected ones back. A set-up
 * is saved by packing it into a fixed record and then writing that, and restored by the same two
 * steps in reverse. The preview functions build on each other: the picture and the markers are
 * both placed relative to the rectangle PreviewRect returns.
 */
#include "frontend/skirmish_rules.h"

#include <algorithm>
#include <cstring>

#include "engine/Misc/registry.h"
#include "platform/settings/settings.h"

// Three playable races give 1 + 2 * 3 = 7 rows: random, three races, three exclusions.
int32_t RaceRowCount(int32_t playable) {
  if (playable <= 0) return 0;
  if (playable == 1) return 1;
  if (playable == 2) return 3;
  return 1 + 2 * playable;
}

// With raceRows {1, 2, 4}, rows 0 to 6 give 0, 1, 2, 4, -1, -2, -4; row 5 reads index 5 - 3 - 1 =
// 1. A row out of range counts as random.
int32_t RaceValueOfRow(const std::vector<int32_t>& raceRows, int32_t row) {
  const int32_t n = int32_t(raceRows.size());
  if (row < 0 || row >= RaceRowCount(n)) return 0;
  if (n == 1) return raceRows[0];
  if (row == 0) return 0;
  if (row <= n) return raceRows[size_t(row - 1)];
  return -raceRows[size_t(row - n - 1)];
}

// Works on selections that already contain the change. Example: {1, 2} with slot 1 set to 1
// arrives as {1, 1}; human is 0, no computer player is left, so slot 0 takes max(remembered[1], 2)
// = 2 and the result is {2, 1}. With a computer player in a third slot, slot 0 would become empty
// instead.
void ApplyPlayerChange(int32_t* sel, int32_t shown, int32_t k, const int32_t* remembered, bool computersOffered) {
  if (k < 0 || k >= shown) return;
  int32_t human = -1, ai = -1;
  for (int32_t i = 0; i < shown; ++i) {
    // Slot k is left out here so that a local player elsewhere is found even when k was just set
    // to 1 too.
    if (i != k && sel[i] == 1) human = i;
    if (sel[i] >= 2) ai = i;
  }
  if (human < 0 && sel[k] == 1) human = k;
  if (human < 0) {
    sel[k] = 1;  // there is always exactly one local player
  } else if (sel[k] == 1 && human != k) {
    // The local player moved to slot k: its old slot takes k's former role.
    sel[human] = (ai < 0 && computersOffered) ? std::max(remembered[k], 2) : 0;
  } else if (ai < 0 && computersOffered && human != k) {
    sel[k] = std::max(remembered[k], 2);  // the last computer player stays
  }
}

namespace skirmish_rules_cpp {

void PutName(uint8_t* field, const CString& name) {
  const size_t n = std::strlen(name.c_str());
  // At most 259 bytes are copied, so the zeroed field keeps a terminator.
  if (n < 260) std::memcpy(field, name.c_str(), n);
}

// Stores the lowest byte first whatever the machine's byte order; GetInt is its counterpart.
void PutInt(uint8_t* at, int32_t v) {
  const uint32_t u = uint32_t(v);
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(u >> (8 * i));
}

int32_t GetInt(const uint8_t* at) {
  return int32_t(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24);
}

CString GetName(const uint8_t* field) {
  // The extra byte ends the text even when all 260 field bytes are used.
  char text[261] = {};
  std::memcpy(text, field, 260);
  return CString(text);
}

constexpr const char* kValueName = "SkirmishConfig";
constexpr uint32_t kBinary = 3;

}  // namespace skirmish_rules_cpp

using namespace skirmish_rules_cpp;

void PackSkirmishConfig(const SkirmishConfig& c, uint8_t out[kSkirmishConfigSize]) {
  // Clearing first gives unused name bytes a fixed value. The fields then follow without gaps: 520
  // + 6 * 4 = 544, 544 + 8 * 4 = 576, 576 + 8 * 4 = 608, and 608 + 4 = 612. UnpackSkirmishConfig
  // relies on the same offsets.
  std::memset(out, 0, kSkirmishConfigSize);
  PutName(out, c.level);
  PutName(out + 260, c.gameType);
  for (int i = 0; i < 6; ++i) PutInt(out + 520 + 4 * i, c.options[i]);
  for (int i = 0; i < 8; ++i) PutInt(out + 544 + 4 * i, c.players[i]);
  for (int i = 0; i < 8; ++i) PutInt(out + 576 + 4 * i, c.races[i]);
  PutInt(out + 608, c.randomPositions);
}

void UnpackSkirmishConfig(const uint8_t in[kSkirmishConfigSize], SkirmishConfig* c) {
  c->level = GetName(in);
  c->gameType = GetName(in + 260);
  for (int i = 0; i < 6; ++i) c->options[i] = GetInt(in + 520 + 4 * i);
  for (int i = 0; i < 8; ++i) c->players[i] = GetInt(in + 544 + 4 * i);
  for (int i = 0; i < 8; ++i) c->races[i] = GetInt(in + 576 + 4 * i);
  c->randomPositions = GetInt(in + 608);
}

int32_t WriteSkirmishConfig(const uint8_t record[kSkirmishConfigSize]) {
  CRegistryKeyPair key("Interface");
  if (!key.UserKey()) return 0;
  return SettingsSetValue(key.UserKey(), kValueName, kBinary, record, kSkirmishConfigSize) == 0;
}

int32_t ReadSkirmishConfig(uint8_t record[kSkirmishConfigSize]) {
  CRegistryKeyPair key("Interface");
  for (SettingsKey* k : {key.UserKey(), key.MachineKey()}) {
    if (!k) continue;
    uint32_t type = 0, size = 0;
    if (SettingsQueryValue(k, kValueName, &type, nullptr, &size) != 0) continue;
    // The machine key is tried only when the user key lacks the value; a value of the wrong type
    // or size ends the search.
    if (type != kBinary || size != kSkirmishConfigSize) break;
    if (SettingsQueryValue(k, kValueName, &type, record, &size) == 0 && size == kSkirmishConfigSize) return 1;
    break;
  }
  std::memset(record, 0, kSkirmishConfigSize);
  return 0;
}

RECT PreviewRect(const RECT& r) {
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  RECT q;
  q.left = (r.left + r.right) / 2 - w / 2;
  q.right = q.left + w;
  q.top = (r.top + r.bottom) / 2 - h / 2;
  q.bottom = q.top + h;
  return q;
}

// A 128 x 256 map in a 200 x 200 preview gets a width of 200 * 128 / 256 = 100 and a left margin
// of 50. The product is formed in 64 bits so that it cannot overflow.
RECT PreviewTarget(const RECT& q, int32_t width, int32_t height) {
  RECT d = q;
  const int32_t qw = q.right - q.left, qh = q.bottom - q.top;
  if (width <= 0 || height <= 0) return d;
  if (width < height) {
    const int32_t w = int32_t(int64_t(qw) * width / height);
    d.left = q.left + (qw - w) / 2;
    d.right = d.left + w;
  } else if (width > height) {
    const int32_t h = int32_t(int64_t(qh) * height / width);
    d.top = q.top + (qh - h) / 2;
    d.bottom = d.top + h;
  }
  return d;
}

RECT StartMarkerRect(const RECT& q, int32_t width, int32_t height, int32_t x, int32_t yTurned, int32_t cw, int32_t ch) {
  // Both axes are scaled by the longer side, which matches PreviewTarget in a square preview. For
  // a 128 x 256 map in a preview from 0 to 200, x = 64 lands on 100 and yTurned = 0 on 100 - 128 *
  // 200 / 256 = 0.
  const int32_t m = std::max(std::max(width, height), 1);
  const float sx = float(q.right - q.left) / float(m);
  const float sy = float(q.bottom - q.top) / float(m);
  const int32_t cx = (q.left + q.right) / 2, cy = (q.top + q.bottom) / 2;
  const int32_t X = int32_t(float(cx) + float(x - width / 2) * sx);
  const int32_t Y = int32_t(float(cy) + float(yTurned - height / 2) * sy);
  RECT r;
  r.left = X - cw / 2;
  r.right = r.left + cw;
  r.top = Y - ch / 2;
  r.bottom = r.top + ch;
  return r;
}

int32_t SkirmishMarkerSign(int32_t randomPositions, int32_t sel, int32_t startPoint) {
  // Random positions win over the selection, because no slot is tied to a point yet. A computer
  // player and selection -1 both end at the point's own number.
  if (randomPositions || sel == 0) return SIGN_UNDETERMINED;
  if (sel == 1) return SIGN_LOCAL_PLAYER;
  return startPoint;
}
