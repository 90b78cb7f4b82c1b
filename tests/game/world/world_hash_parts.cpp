/*
 * Splits a world's state hash into named parts, so that a mismatch between two runs can be traced
 * to the piece that causes it. WorldHashParts builds the list in a fixed order, the formatter and
 * the parser carry it through text, and the comparison walks two lists by index. The random
 * streams, object numbering and session are read from globals, so the parts must be taken while
 * the process still holds the state that goes with the world.
 */
#include "tests/game/world/world_hash_parts.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "engine/Misc/int_math.h"
#include "game/objects/dynamic.h"
#include "game/objects/object_numbering.h"
#include "game/objects/state_hash.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "game/world/world_agents.h"
#include "game/world/world_hash.h"

namespace worldtest {

namespace {

template <class F>
uint64_t HashOf(F add) {
  CStateHash h;
  add(h);
  return h.Value();
}

}  // namespace

std::vector<HashPart> WorldHashParts(const CWorld* w) {
  std::vector<HashPart> parts;
  int32_t n = 0;
  for (int32_t i = 0; i < w->m_nBucketCount; ++i)
    for (const CStoreable* o = w->m_pBuckets[i].m_pHead; o; o = o->m_pNext) {
      // Skipped before n++ runs, so view-only effects do not shift the numbers of the objects
      // after them.
      if (IsViewOnlyEffect(o)) continue;
      char name[96];
      std::snprintf(name, sizeof name, "object %d class %x record %u cell %d,%d", n++, o->GetClassID(),
                    unsigned(o->m_nParamID), o->m_Pos.x >> 8, o->m_Pos.y >> 8);
      parts.push_back({name, HashOf([&](CStateHash& h) { o->HashState(h); })});
    }
  parts.push_back({"mission script", HashOf([&](CStateHash& h) { HashScriptInstance(w->m_pScript, h); })});
  parts.push_back({"agents", HashOf([&](CStateHash& h) {
                     // Without agents the part is still listed, with the value of an untouched
                     // CStateHash, so later parts keep their index.
                     if (w->m_pAgents) w->m_pAgents->HashState(h);
                   })});
  for (int32_t k = 0; k < kRandomStreamCount; ++k)
    parts.push_back({"random stream " + std::to_string(k + 1), g_RandomStreams[k]});
  parts.push_back({"object numbering", HashOf([](CStateHash& h) { ObjectNumbering().Hash(h); })});
  parts.push_back({"session", HashOf([](CStateHash& h) { CGame::HashState(h); })});
  parts.push_back({"whole", ComputeWorldHash(w)});
  return parts;
}

std::string FormatHashParts(const std::vector<HashPart>& parts) {
  std::string text;
  for (const HashPart& p : parts) {
    char value[24];
    std::snprintf(value, sizeof value, "%016" PRIx64, p.value);
    text += p.name + ' ' + value + '\n';
  }
  return text;
}

std::vector<HashPart> ParseHashParts(const std::string& text) {
  std::vector<HashPart> parts;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Names contain spaces, so the split is at the last one: "random stream 8" stays whole and
    // only the hex value follows.
    const size_t space = line.rfind(' ');
    if (space == std::string::npos) continue;
    parts.push_back({line.substr(0, space), std::stoull(line.substr(space + 1), nullptr, 16)});
  }
  return parts;
}

std::string FirstDifferingPart(const std::vector<HashPart>& a, const std::vector<HashPart>& b) {
  for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
    // A missing side borrows the other's name with value 0, so the names match and only the value
    // can differ.
    const HashPart x = i < a.size() ? a[i] : HashPart{b[i].name, 0};
    const HashPart y = i < b.size() ? b[i] : HashPart{a[i].name, 0};
    if (x == y) continue;
    char values[48];
    std::snprintf(values, sizeof values, "%016" PRIx64 " / %016" PRIx64, x.value, y.value);
    return (x.name == y.name ? x.name : x.name + " / " + y.name) + ": " + values;
  }
  return std::string();
}

}  // namespace worldtest
