/*
 * Folds a world's state into one 64-bit number, so that two machines or two runs can be compared.
 * ComputeHash feeds level data, objects, running state, agents, random streams, object numbers and
 * hooks into one CStateHash in a fixed order. The shared hash leaves out what may differ between
 * machines, such as local map markers and drawn texture names; the local hash adds it. The result
 * can be printed from the console or logged after each tick.
 */
#include "game/world/world_hash.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "engine/Misc/console.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/int_math.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "game/objects/dynamic.h"
#include "game/objects/object_numbering.h"
#include "game/objects/owned.h"
#include "game/objects/state_hash.h"
#include "game/script/script_instance.h"
#include "game/world/world.h"
#include "game/world/world_agents.h"

namespace world_hash {

// A null entry is a free slot.
WorldHashHook g_Hooks[32] = {};
int32_t g_Logging = 0;
// While this is null, lines go to the log file through WriteDefault.
WorldHashLogSink g_Sink = nullptr;

void HashRect(CStateHash& h, const CRect32& r) {
  h.AddI32(r.left);
  h.AddI32(r.top);
  h.AddI32(r.right);
  h.AddI32(r.bottom);
}

void HashLevelBody(const CWorld* w, CStateHash& h) {
  const CLevelHeader& hd = w->m_levelHeader;
  h.AddU32(hd.nTag);
  // The name's characters are two bytes wide, hence the doubled length.
  h.AddBytes(hd.name.c_str(), static_cast<size_t>(hd.name.GetLength()) * 2);
  h.AddI32(hd.nWidth);
  h.AddI32(hd.nHeight);
  h.AddU32(hd.nGameTypeMask);
  h.AddBytes(hd.starts, sizeof(hd.starts));
  HashRect(h, w->m_rcMap);
  h.AddI32(w->m_nWidth);
  h.AddI32(w->m_nHeight);
  h.AddI32(w->m_nBlocksX);
  h.AddI32(w->m_nBlocksY);
  h.AddU64(w->m_arrHeaderEntries.size());
  // Packs the entry into one word: first in bits 0 to 15, second from bit 16, key from bit 32.
  for (const CHeaderEntry& e : w->m_arrHeaderEntries) h.AddU64(e.first | uint64_t(e.second) << 16 | uint64_t(e.key) << 32);
  w->m_arrAltitudesEx.Hash(h);
  w->m_arrWater.Hash(h);
  w->m_arrTerrainFog.Hash(h);
  w->m_arrColorsEx.Hash(h);
  w->m_arrTerrainBits.Hash(h);
  w->m_arrTextures.Hash(h);
  h.AddU32(w->m_byTexturesOption);
  w->m_arrTexturesAlpha.Hash(h);
  // Names as the level stores them: which files are installed is this
  // machine's business.
  h.AddI32(w->m_arrTexturesSet.GetSize());
  for (int32_t i = 0; i < w->m_arrTexturesSet.GetSize(); ++i) h.AddText(w->GetStoredTextureName(i).c_str());
  // The names actually in use may have been replaced on this machine, so they count only locally.
  if (h.IsLocal())
    for (const CString& name : w->m_arrTexturesSet) h.AddText(name.c_str());
  // A new size would mean new fields or padding, and padding bytes can differ between equal cells.
  static_assert(sizeof(CGrassCell) == 12, "grass cells are hashed as their bytes");
  w->m_arrGrasses.Hash(h);
  h.AddI32(w->m_nLevelClock);
  w->m_Config.Hash(h);
  h.AddU64(w->m_arrWaterSurfaces.size());
  for (const CWaterSurface& s : w->m_arrWaterSurfaces) {
    h.AddBytes(s.colour, sizeof(s.colour));
    h.AddU32(s.nColourValue);
    h.AddU32(s.nLevel);
    h.AddBytes(s.values, sizeof(s.values));
    h.AddBytes(s.params, 44 * 4);
    h.AddText(s.StoredTextureA().c_str());
    h.AddText(s.StoredTextureB().c_str());
    if (h.IsLocal()) {
      h.AddText(s.textureA.c_str());
      h.AddText(s.textureB.c_str());
    }
    h.AddI32(s.nTail0);
    h.AddI32(s.nTail1);
  }
  h.AddU64(w->m_arrFogRecords.size());
  for (const CFogRecord& f : w->m_arrFogRecords) {
    h.AddU64(f.first | uint64_t(f.second) << 16 | uint64_t(f.third) << 32);
    h.AddU32(f.colour);
  }
}

// Walks each bucket's chain in list order, so the same objects linked in a different order may
// give another hash.
void HashObjects(const CWorld* w, CStateHash& h) {
  h.AddI32(w->m_nBlocksX);
  h.AddI32(w->m_nBlocksY);
  for (int32_t i = 0; i < w->m_nBucketCount; ++i) {
    const CObjectBucket& bucket = w->m_pBuckets[i];
    // Asks for the first objects up front; the loop then asks for one more at each step,
    // kFetchAhead places ahead of the walk.
    for (uint32_t k = 0; k < CObjectOrder::kFetchAhead; ++k) bucket.Order().Fetch(k, true);
    int32_t n = 0, hashed = 0;
    for (const CStoreable* o = bucket.m_pHead; o; o = o->m_pNext) {
      bucket.Order().Fetch(static_cast<uint32_t>(n) + CObjectOrder::kFetchAhead, true);
      // Counts skipped effects too, because n is the position in the chain that Fetch works from.
      ++n;
      // Effects made only where the view drew their object lately differ
      // between machines.
      if (!h.IsLocal() && IsViewOnlyEffect(o)) continue;
      o->HashState(h);
      ++hashed;
    }
    // Closes the bucket with the number of hashed objects, so moving an object to the next bucket
    // shows. A count with the skipped effects in it would bring the machine's view back into the
    // shared hash.
    h.AddI32(hashed);
  }
}

void HashRunningState(const CWorld* w, CStateHash& h) {
  HashScriptInstance(w->m_pScript, h);
  // One bit for each player slot in use; the players' own data is not hashed here.
  uint32_t players = 0;
  for (int i = 0; i < 16; ++i)
    if (w->m_arrPlayers[i]) players |= 1u << i;
  h.AddU32(players);
  HashRect(h, w->m_rcGame);
  // Values are gathered into an array of one integer type, so the hashed bytes hold no padding.
  const int32_t words[] = {w->m_bEnabled, w->m_bStarted, w->m_nTick, w->m_nSeconds, w->m_nSubSecond};
  h.AddBytes(words, sizeof(words));
  h.AddBytes(w->m_arrTimerPeriods, sizeof(w->m_arrTimerPeriods));
  h.AddBytes(w->m_arrTimerCountdowns, sizeof(w->m_arrTimerCountdowns));
  h.AddI32(w->m_bMissionEnd);
  h.AddI32(w->m_nMissionResult);
  w->m_arrBlockVisibility.Hash(h);
  w->m_arrOccupancy.Hash(h);
  h.AddBytes(w->m_arrBlockPresence.data(), w->m_arrBlockPresence.size());
  w->m_arrBlockMasks.Hash(h);
  w->m_arrFlightHeights.Hash(h);
  const int32_t weather[] = {w->m_bTickFlag,     w->m_bNight,      w->m_bDay,
                             w->m_bDawn,         w->m_bDusk,       w->m_nDayTransition,
                             w->m_nWindStrength, w->m_nWindStrengthTarget,
                             w->m_byWindDirection | w->m_byWindDirectionTarget << 8,
                             w->m_nGustX,        w->m_nGustY,      w->m_nGustCountdown,
                             w->m_nWeatherATarget, w->m_nWeatherA, w->m_nWeatherBTarget,
                             w->m_nWeatherB};
  h.AddBytes(weather, sizeof(weather));
  // Objects' and sound events' map markers follow this machine's local
  // player; script markers and signals, and their id counter, do not.
  for (const CMapMarker& m : w->m_arrMapMarkers)
    if (!IsLocalMapMarker(m.kind)) h.AddBytes(&m, sizeof(m));
  h.AddI32(w->m_nNextMarkerId);
  // The rest of the markers and their id counter, which depend on the local player, count only in
  // the local hash.
  if (h.IsLocal()) {
    h.AddU64(w->m_arrMapMarkers.size());
    for (const CMapMarker& m : w->m_arrMapMarkers)
      if (IsLocalMapMarker(m.kind)) h.AddBytes(&m, sizeof(m));
    h.AddI32(w->m_nNextObjectMarkerId);
  }
  const int32_t cut[] = {w->m_bRestoreInput, w->m_bRestoreInterface, w->m_bCameraTrackPending, w->m_bFadePending,
                         w->m_nCutSceneCountdown};
  h.AddBytes(cut, sizeof(cut));
  h.AddText(w->m_strCameraTrack.c_str());
  // A camera track's content sets the day-time override on the machine that
  // plays the track, and only the view reads it.
  if (h.IsLocal()) h.AddI32(w->m_nFixedDayTime);
  w->m_RouteMap.Hash(h);
  h.AddU64(w->m_arrBriefings.size());
  for (const CBriefing& b : w->m_arrBriefings) {
    h.AddI32(b.nTick);
    h.AddI32(b.nSecond);
    for (const auto* list : {&b.first, &b.second}) {
      // The size goes in before the lines, so a line moved from the first list to the second
      // changes the hash.
      h.AddU64(list->size());
      for (const CWString& line : *list) h.AddBytes(line.c_str(), sizeof(char16_t) * static_cast<size_t>(line.GetLength()));
    }
  }
  // The missile alerts decide whether decoy and anti-missile searches run.
  h.AddU32(w->m_MissileAlerts.nDecoyTick);
  h.AddU32(w->m_MissileAlerts.nBeamTick);
}

// What a script's serialize entry writes goes into the hash: its words and
// texts as saved, and each object it refers to by what identifies it in
// every process (never by address or by a handle number).
class CScriptHashArchive : public CObjectStream {
 public:
  explicit CScriptHashArchive(CStateHash& hash) : m_Hash(hash) { Open(STREAM_WRITE, 0, -1, 1024); }
  // Closed here because WriteBlock must still be this class's own; during the base destructor a
  // virtual call no longer reaches it.
  ~CScriptHashArchive() override { Close(); }
  // Nothing is stored: each block goes straight into the hash and is reported as written.
  int WriteBlock(const void* src, uint32_t* length, int32_t) override {
    m_Hash.AddBytes(src, *length);
    return STREAM_OK;
  }
  int FlushDevice() override { return STREAM_OK; }
  // A storeable is identified by class, parameter record, position and flags, a player by class
  // and number. Another object gives only its class, and null gives 0, since both casts of a null
  // pointer fail.
  void WriteObjectRef(CSerializable* object) override {
    if (auto* o = dynamic_cast<CStoreable*>(object)) {
      const uint32_t words[] = {o->GetClassID(), o->m_nParamID, uint32_t(o->m_Pos.x) | uint32_t(o->m_Pos.y) << 16,
                                o->m_Pos.z, o->HashedFlags()};
      Write(words, sizeof(words));
    } else if (auto* p = dynamic_cast<COwnerPlayer*>(object)) {
      WriteU32(p->GetClassID());
      WriteU32(uint32_t(p->GetPlayerNumber()));
    } else {
      WriteU32(object ? object->GetClassID() : 0);
    }
  }

 private:
  CStateHash& m_Hash;
};

// The file is opened on the first line and kept open. If that fails, the stream object stays, and
// later calls end at the IsOk test instead of trying again.
void WriteDefault(const char* line) {
  static CDiskStream* file = nullptr;
  if (!file) {
    std::string path = CFileManager::IsActive() ? CFileManager::GetOutputDir().c_str() : "";
    path += "WorldHash.log";
    file = new CDiskStream();
    if (!file->OpenDiskFile(path.c_str(), STREAM_WRITE, 0, -1, 4096)) return;
  }
  if (!file->IsOk()) return;
  file->Write(line, static_cast<uint32_t>(std::char_traits<char>::length(line)));
  file->WriteByte('\n');
  // Flushed after each line, so the last hashes are in the file even if the program stops
  // abruptly.
  file->Flush();
}

void PrintHashes() {
  for (int32_t i = 0; i < GetWorldCount(); ++i) {
    const CWorld* w = GetWorldAt(i);
    g_Console.Printf("world %d slot %d tick %d hash %016" PRIx64 " local %016" PRIx64 "\n", i, w->m_nSlot, w->m_nTick,
                     ComputeWorldHash(w), ComputeLocalWorldHash(w));
  }
  if (GetWorldCount() == 0) g_Console.Printf("no world\n");
}

// The variable exists for its initialiser, which registers both console items at program start;
// the second is registered only if the first succeeded.
[[maybe_unused]] const bool g_Registered =
    CConsoleItemDesc()
        .BuildCmdVoidVoid("world_hash", PrintHashes)
        .SetHelp("prints the state hash of every world")
        .Register() &&
    CConsoleItemDesc()
        .BuildVarInt("world_hash_log", &g_Logging)
        .SetRange(0, 1)
        .SetHelp("writes every world's state hash after each tick")
        .Register();

}  // namespace world_hash

// Answers 1 only when the hook was added; null, a hook already present and a full table all give
// 0.
int AddWorldHashHook(WorldHashHook hook) {
  if (!hook) return 0;
  for (WorldHashHook h : world_hash::g_Hooks)
    if (h == hook) return 0;
  for (WorldHashHook& h : world_hash::g_Hooks)
    if (!h) {
      h = hook;
      return 1;
    }
  return 0;
}

void RemoveWorldHashHook(WorldHashHook hook) {
  // Leaves a gap that the next added hook fills. Hooks run in slot order and feed the same hash,
  // so machines to be compared must end up with the same order.
  for (WorldHashHook& h : world_hash::g_Hooks)
    if (h == hook) h = nullptr;
}

void HashScriptInstance(const CScriptInstance* script, CStateHash& h) {
  // The presence word keeps a missing script apart from one whose values are all 0.
  h.AddU32(script ? 1 : 0);
  if (!script) return;
  h.AddU32(script->DataSize());
  h.AddI32(script->Countdown());
  h.AddI32(script->State());
  // The script's variables through its serialize entry, as a save writes
  // them. The entry only reads the instance; the save's own archive is put
  // back afterwards.
  CObjectStream* saving = GetScriptArchive();
  {
    // The inner block ends the archive's life before the function returns, so whatever it still
    // holds reaches h ahead of the caller's next values.
    world_hash::CScriptHashArchive archive(h);
    // The script's entry writes to the archive set globally, so it is swapped for the call and put
    // back before this one is destroyed.
    SetScriptArchive(&archive);
    const_cast<CScriptInstance*>(script)->CallEntry(CScriptInstance::ENTRY_SERIALIZE);
    SetScriptArchive(saving);
  }
}

namespace world_hash {

// The order of these steps is part of the result: moving, adding or dropping one changes every
// hash, and values from before and after can't be compared.
uint64_t ComputeHash(const CWorld* w, bool local) {
  CStateHash h(local);
  h.AddU32(w->GetClassID());
  h.AddI32(w->m_nSlot);
  world_hash::HashLevelBody(w, h);
  world_hash::HashObjects(w, h);
  world_hash::HashRunningState(w, h);
  // Since empty lists add nothing, a world whose agents were never made hashes the same as one
  // whose lists are empty.
  if (w->m_pAgents) w->m_pAgents->HashState(h);  // nothing for two empty lists
  h.AddBytes(g_RandomStreams, sizeof(g_RandomStreams));
  ObjectNumbering().Hash(h);  // the counter and the numbers in use
  // Hooks get the hash itself and can ask IsLocal to keep machine-dependent values out of the
  // shared one.
  for (WorldHashHook hook : world_hash::g_Hooks)
    if (hook) hook(w, h);
  return h.Value();
}

}  // namespace world_hash

uint64_t ComputeWorldHash(const CWorld* w) { return world_hash::ComputeHash(w, false); }
uint64_t ComputeLocalWorldHash(const CWorld* w) { return world_hash::ComputeHash(w, true); }

uint64_t CWorld::ComputeStateHash() const { return ComputeWorldHash(this); }

void SetWorldHashLogSink(WorldHashLogSink sink) { world_hash::g_Sink = sink; }
void SetWorldHashLogging(int32_t on) { world_hash::g_Logging = on ? 1 : 0; }

// Called with the world after its tick; while logging is off it returns before any hashing. The
// line always carries the shared hash, so logs from different machines can be compared.
void WorldHashAfterTick(const CWorld* w) {
  if (!world_hash::g_Logging) return;
  // Two numbers of up to 11 characters, 16 hash digits and the fixed words need 57 bytes with the
  // final zero.
  char line[96];
  std::snprintf(line, sizeof(line), "world %d tick %d hash %016" PRIx64, w->m_nSlot, w->m_nTick, ComputeWorldHash(w));
  if (world_hash::g_Sink)
    world_hash::g_Sink(line);
  else
    world_hash::WriteDefault(line);
}
