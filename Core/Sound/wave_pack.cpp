// Wave packs: the ".wpk" reader, the pack cache and live table, picks.
#include <chrono>
#include <cstring>

#include "Core/Sound/dxsound.h"
#include "Core/Sound/sound_internal.h"
#include "engine/Misc/containers.h"

namespace {

// Finds each loaded pack by name while anyone holds it; CWavePack::Release takes the entry out
// before the pack is deleted.
CStringMapT<CWavePack*> g_packCache;  // no reference
// The reference held here keeps an unused pack loaded until TrimWavePacks or ReleaseWavePacks
// drops it.
CStringMapT<CWavePack*> g_packLive;   // one reference each

// Copies the table into a list, so that callers can remove keys or release packs while they walk
// it.
std::vector<std::pair<CString, CWavePack*>> PacksOf(const CStringMapT<CWavePack*>& map) {
  std::vector<std::pair<CString, CWavePack*>> out;
  MAP_POSITION pos = map.GetStartPosition();
  CString key;
  CWavePack* pack = nullptr;
  while (pos && map.GetNextAssoc(pos, key, pack)) out.emplace_back(key, pack);
  return out;
}
int g_packTrimCountdown = 0;

uint32_t PackLe32(const uint8_t* p) {
  // The top byte is widened to unsigned first, as shifting it into the sign bit of an int would go
  // wrong for values from 0x80 up.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool ReadPackFile(const char* name, std::vector<uint8_t>* bytes) {
  if (!name || !SoundNameIsConfined(name)) return false;
  return SoundReadFile(std::string("sounds\\") + name + ".wpk", bytes) != 0;
}

void SetOutputs(const CWavePackEntry* e, int32_t* volumePercent, int32_t* minDistance, int32_t* maxDistance,
                uint8_t* priority, uint8_t* secondaryPriority, uint32_t* flags) {
  // Each output pointer may be null. A null entry zeroes the outputs, so a failed lookup leaves no
  // stale values with the caller.
  if (volumePercent) *volumePercent = e ? e->volumePercent : 0;
  if (minDistance) *minDistance = e ? e->minDistance : 0;
  if (maxDistance) *maxDistance = e ? e->maxDistance : 0;
  if (priority) *priority = e ? e->priority : 0;
  if (secondaryPriority) *secondaryPriority = e ? e->secondaryPriority : 0;
  if (flags) *flags = e ? e->flags : 0;
}

}  // namespace

int ParseWavePack(const uint8_t* bytes, size_t size, int32_t* count0, int32_t* count1,
                  std::vector<WavePackRecord>* records) {
  records->clear();
  // The header takes 20 bytes: the mark, the version, the two group counts and the size of the
  // record block, 4 bytes each.
  if (!bytes || size < 20 || std::memcmp(bytes, "WPK\0", 4) != 0) return 0;
  uint32_t version = PackLe32(bytes + 4);
  if (version > 1) return 0;
  uint32_t n0 = PackLe32(bytes + 8), n1 = PackLe32(bytes + 12), blockSize = PackLe32(bytes + 16);
  if (blockSize > size - 20) return 0;
  // The fixed part is three 32-bit values, two bytes and the flags, 18 bytes in all; version 1
  // adds two more 32-bit values, making 26.
  const size_t fixed = version == 0 ? 18 : 26;
  uint64_t total = static_cast<uint64_t>(n0) + n1;
  // Each record needs its fixed part and at least the zero that ends its name. The test runs
  // before the resize, so a damaged count cannot ask for a huge allocation, and the 64-bit total
  // keeps the sum from wrapping.
  if (total * (fixed + 1) > blockSize) return 0;  // counts the block cannot hold
  const uint8_t* block = bytes + 20;
  size_t at = 0;
  records->resize(static_cast<size_t>(total));
  for (WavePackRecord& r : *records) {
    if (blockSize - at < fixed + 1) return 0;
    const uint8_t* p = block + at;
    r.fields.volumePercent = static_cast<int32_t>(PackLe32(p));
    r.fields.minDistance = static_cast<int32_t>(PackLe32(p + 4));
    r.fields.maxDistance = static_cast<int32_t>(PackLe32(p + 8));
    r.fields.priority = p[12];
    r.fields.secondaryPriority = p[13];
    r.fields.flags = PackLe32(p + 14);
    if (version == 1) {
      r.fields.options = PackLe32(p + 18);
      r.fields.extra = PackLe32(p + 22);
    }
    const uint8_t* nameStart = p + fixed;
    const void* zero = std::memchr(nameStart, 0, blockSize - at - fixed);
    if (!zero) return 0;  // a name running past the block
    size_t len = static_cast<const uint8_t*>(zero) - nameStart;
    r.sampleName.assign(reinterpret_cast<const char*>(nameStart), len);
    // Steps over the name and its zero: a version 1 record named "hit" takes 26 + 3 + 1 = 30
    // bytes.
    at += fixed + len + 1;
  }
  *count0 = static_cast<int32_t>(n0);
  *count1 = static_cast<int32_t>(n1);
  return 1;
}

CWavePack::~CWavePack() { ResizeEntries(0); }

void CWavePack::ResizeEntries(size_t n) {
  // Entries about to be cut off give back their sample references first, since CWavePackEntry has
  // no destructor to do it.
  for (size_t i = n; i < entries.size(); ++i)
    if (entries[i].sample) entries[i].sample->Release();
  entries.resize(n);
}

int CWavePack::Load(const char* packName) {
  name = packName ? packName : "";
  std::vector<uint8_t> bytes;
  // A missing or damaged file returns before the entries are touched, so a failed reload keeps the
  // old variants.
  if (!ReadPackFile(packName, &bytes)) return 0;
  int32_t n0 = 0, n1 = 0;
  std::vector<WavePackRecord> records;
  if (!ParseWavePack(bytes.data(), bytes.size(), &n0, &n1, &records)) return 0;
  count0 = n0;
  count1 = n1;
  ResizeEntries(records.size());
  forced = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    CWavePackEntry& e = entries[i];
    // Copying the parsed fields sets e.sample to null, so the old pointer is saved first. It is
    // released only after the new sample is fetched, so a sample used before and after keeps a
    // reference throughout.
    CSoundSample* old = e.sample;
    e = records[i].fields;
    if (e.flags & SOUND_FLAG_FORCED) forced = 1;
    e.sample = GetSoundSample(records[i].sampleName.c_str(), 1, (e.options & 1) ? 1 : 0);
    if (old) old->Release();
  }
  return 1;
}

int CWavePack::Release() {
  int left = --refCount;
  if (left == 0) {
    CWavePack* cached = nullptr;
    // The table may hold another pack under this name by now; only this pack's own entry is
    // removed.
    if (g_packCache.Find(name.c_str(), cached) && cached == this) g_packCache.RemoveKey(name.c_str());
    delete this;
  }
  return left;
}

CSoundSample* CWavePack::PickEntry(int32_t* volumePercent, int32_t* minDistance, int32_t* maxDistance,
                                   uint8_t* priority, uint8_t* secondaryPriority, uint32_t* flags, int group) {
  int index = -1;
  // A forced entry wins over chance: the first one in the asked group is taken each time. If the
  // group has none, the random pick below goes on as usual.
  if (forced) {
    size_t from = group == 1 ? static_cast<size_t>(count0) : 0;
    size_t to = group == 1 ? entries.size() : static_cast<size_t>(count0);
    for (size_t i = from; i < to && i < entries.size(); ++i)
      if (entries[i].flags & SOUND_FLAG_FORCED) {
        index = static_cast<int>(i);
        break;
      }
  }
  if (index < 0) {
    SoundSeedRand(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    if (group == 1 && count1 == 0) group = 0;
    if (group == 0) {
      if (count0 <= 0) {
        SetOutputs(nullptr, volumePercent, minDistance, maxDistance, priority, secondaryPriority, flags);
        return nullptr;
      }
      int d = SoundRand() % count0;
      // A step of 1 to count0 - 1 from the last index lands on a different variant: with count0 =
      // 4, lastIndex = 2 and d = 3 it gives (3 + 2) % 4 = 1. A zero draw counts as 1; a single
      // variant simply repeats.
      index = ((d ? d : 1) + lastIndex) % count0;
    } else if (group == 1) {
      int d = SoundRand() % count1;
      // Step from the last pick's place within group 1, so the pick never repeats it.
      int last = lastIndex >= count0 ? lastIndex - count0 : lastIndex;
      // With count0 = 4, count1 = 3 and lastIndex = 5, last is 1; a draw of 0 steps by 1 and gives
      // 2 % 3 + 4 = 6.
      index = ((d ? d : 1) + last) % count1 + count0;
    } else {
      index = 0;
    }
  }
  if (index < 0 || static_cast<size_t>(index) >= entries.size()) {
    SetOutputs(nullptr, volumePercent, minDistance, maxDistance, priority, secondaryPriority, flags);
    return nullptr;
  }
  lastIndex = index;
  const CWavePackEntry& e = entries[static_cast<size_t>(index)];
  SetOutputs(&e, volumePercent, minDistance, maxDistance, priority, secondaryPriority, flags);
  // No reference is added for the caller; the sample is held by the pack's entry.
  return e.sample;
}

CSoundSample* CWavePack::PickEntry(int32_t* volumePercent, int group) {
  return PickEntry(volumePercent, nullptr, nullptr, nullptr, nullptr, nullptr, group);
}

CSoundSample* CWavePack::PickEntry(int32_t* volumePercent, int32_t* minDistance, int32_t* maxDistance, int group) {
  return PickEntry(volumePercent, minDistance, maxDistance, nullptr, nullptr, nullptr, group);
}

CSoundSample* CWavePack::GetEntry(int32_t* volumePercent, int32_t* minDistance, int32_t* maxDistance,
                                  uint8_t* priority, uint8_t* secondaryPriority, uint32_t* flags, int index,
                                  int group) {
  // The index counts within the group, and a group other than 1 reads group 0. Unlike PickEntry
  // this leaves lastIndex alone, so it does not affect the next random pick.
  int count = group == 1 ? count1 : count0;
  int base = group == 1 ? count0 : 0;
  if (index < 0 || index >= count || static_cast<size_t>(base + index) >= entries.size()) {
    SetOutputs(nullptr, volumePercent, minDistance, maxDistance, priority, secondaryPriority, flags);
    return nullptr;
  }
  const CWavePackEntry& e = entries[static_cast<size_t>(base + index)];
  SetOutputs(&e, volumePercent, minDistance, maxDistance, priority, secondaryPriority, flags);
  return e.sample;
}

CSoundSample* CWavePack::GetEntry(int32_t* volumePercent, int index, int group) {
  return GetEntry(volumePercent, nullptr, nullptr, nullptr, nullptr, nullptr, index, group);
}

CSoundSample* CWavePack::GetEntry(int32_t* volumePercent, int32_t* minDistance, int32_t* maxDistance, int index,
                                  int group) {
  return GetEntry(volumePercent, minDistance, maxDistance, nullptr, nullptr, nullptr, index, group);
}

CWavePack* GetWavePack(const char* name) {
  if (!name) return nullptr;
  CWavePack* cached = nullptr;
  if (g_packCache.Find(name, cached)) {
    cached->keepAlive = 60;
    cached->AddRef();
    return cached;
  }
  CWavePack* pack = new CWavePack();
  pack->keepAlive = 60;
  if (!pack->Load(name)) {
    delete pack;
    // An unreadable pack is replaced by the default one. The name test ends the recursion when the
    // default itself fails to load, and the result is then null.
    if (CompareNoCase(name, "SND_DEFAULT") != 0) return GetWavePack("SND_DEFAULT");
    return nullptr;
  }
  g_packCache.SetAt(name, pack);
  // A new pack starts with one reference; this second one leaves one for the live table and one
  // for the caller, who must Release it.
  pack->AddRef();
  CWavePack* older = nullptr;
  bool replaced = g_packLive.Find(name, older);
  g_packLive.SetAt(name, pack);
  if (replaced && older) older->Release();
  return pack;
}

// Reads the file afresh rather than using a loaded pack, because the entries keep no sample names.
// Any nonzero group means group 1 here.
int GetWavePackEntryName(const char* packName, int index, std::string* outName, int group) {
  outName->clear();
  std::vector<uint8_t> bytes;
  if (!ReadPackFile(packName, &bytes)) return 0;
  int32_t n0 = 0, n1 = 0;
  std::vector<WavePackRecord> records;
  if (!ParseWavePack(bytes.data(), bytes.size(), &n0, &n1, &records)) return 0;
  int count = group ? n1 : n0;
  int base = group ? n0 : 0;
  if (index < 0 || index >= count) return 0;
  *outName = records[static_cast<size_t>(base + index)].sampleName;
  return 1;
}

void TrimWavePacks() {
  // After a pass the next 30 calls only count down, so every 31st call does the work. A keepAlive
  // of 60 thus lasts 60 idle passes, about 1860 calls, and GetWavePack sets it back to 60.
  if (g_packTrimCountdown-- > 0) return;
  g_packTrimCountdown = 30;
  for (auto& [key, pack] : PacksOf(g_packLive)) {
    if (pack->refCount != 1) continue;  // someone besides the live table holds it
    if (pack->keepAlive > 0) --pack->keepAlive;
    if (pack->keepAlive < 1) {
      g_packLive.RemoveKey(key.c_str());
      pack->Release();
    }
  }
}

void ReleaseWavePacks() {
  std::vector<std::pair<CString, CWavePack*>> live = PacksOf(g_packLive);
  // The table is emptied before the releases, so it never points to a deleted pack.
  g_packLive.RemoveAll();
  for (auto& [key, pack] : live) pack->Release();
}

void ReloadWavePacks() {
  ReleaseWavePacks();
  ReleaseSoundSamples();
  // Packs still cached here are held by someone else. They are reloaded in place, which keeps the
  // holders' pointers valid.
  for (auto& [key, pack] : PacksOf(g_packCache)) {
    // Load assigns to pack->name, so it is given a copy rather than a pointer into the string it
    // overwrites.
    CString name = pack->name;
    pack->Load(name.c_str());
  }
  ReloadSoundSamples();
  FlushBufferCache();
}

int GetWavePackCacheCount() { return g_packCache.GetCount(); }
int GetWavePackLiveCount() { return g_packLive.GetCount(); }
