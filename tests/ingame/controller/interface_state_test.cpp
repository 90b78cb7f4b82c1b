// The interface's block of a saved game read from memory: its own round
// trip, the panels' references kept by a load, the mission-start rules, the
// older form without the control mode, and damaged blocks that fail without
// touching the running interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "game/objects/object_factory.h"
#include "game/objects/state_hash.h"
#include "game/objects/storeable.h"
#include "game/saves/save_blocks.h"
#include "game/session/game.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/windows/goals_dialog.h"
#include "ingame/windows/ingame_windows.h"
#include "ingame/windows/minimap_dialog.h"
#include "tests/ingame/windows/ingame_windows_support.h"

namespace interface_state_test {

using Bytes = std::vector<uint8_t>;

template <class F>
Bytes Written(F write) {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  {
    CObjectStream out(new CMemoryStream(&data, &size, STREAM_WRITE, 0, 256));
    write(&out);
  }
  Bytes bytes(data, data + size);
  MemFree(data);
  return bytes;
}

// A save version past every version check (the objects read in their
// current form).
const uint32_t kCurrentForm = 0x20025653u;

// Runs a reader over the bytes under a save version.
template <class F>
int32_t ReadWith(const Bytes& bytes, uint32_t version, F read) {
  uint32_t size = uint32_t(bytes.size());
  auto* block = static_cast<uint8_t*>(MemAlloc(size + 1));
  if (size) std::memcpy(block, bytes.data(), size);
  int32_t ok = 0;
  {
    auto* inner = new CMemoryStream(&block, &size, STREAM_READ, -1, 0);
    inner->SetFileValue(version);
    CObjectStream in(inner);
    ok = read(&in);
    in.DropCreatedLinks();
  }
  MemFree(block);
  return ok;
}

// Reads the interface block.
int32_t Load(const Bytes& bytes, int32_t missionStart, uint32_t version = kCurrentForm) {
  return ReadWith(bytes, version, [&](CObjectStream* in) { return LoadInterfaceState(in, missionStart); });
}

void PutU32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The panels' references, given by stand-in panels: three objects a, b, c.
struct PanelObjects {
  CStoreable* shared = nullptr;
  std::vector<CStoreable*> agents, agentUnits, upgrades;
  CStoreable* popUp = nullptr;
};
PanelObjects g_panels;

void InstallStandInPanels() {
  IngamePanelCreators c = GetIngamePanelCreators();
  c.sharedPanelObject = [] { return g_panels.shared; };
  c.agentsPanelEntries = [](std::vector<CStoreable*>* first, std::vector<CStoreable*>* second) {
    *first = g_panels.agents;
    *second = g_panels.agentUnits;
  };
  c.upgradeDialogEntries = [](std::vector<CStoreable*>* buildings) { *buildings = g_panels.upgrades; };
  c.commandPopUpObject = [] { return g_panels.popUp; };
  SetIngamePanelCreators(c);
}

void RemoveStandInPanels() {
  IngamePanelCreators c = GetIngamePanelCreators();
  c.sharedPanelObject = nullptr;
  c.agentsPanelEntries = nullptr;
  c.upgradeDialogEntries = nullptr;
  c.commandPopUpObject = nullptr;
  SetIngamePanelCreators(c);
  g_panels = PanelObjects{};
}

// The loaded panel state as letters: the object each reference reads as,
// named by its first appearance ("-" null), in the block's order:
// shared | agents / their units | upgrades | pop-up.
std::string Shape(const IngamePanelState& p) {
  std::vector<const CStoreable*> seen;
  std::string out;
  auto name = [&](const CStoreable* o) {
    if (!o) {
      out += '-';
      return;
    }
    size_t i = 0;
    while (i < seen.size() && seen[i] != o) ++i;
    if (i == seen.size()) seen.push_back(o);
    out += char('a' + i);
  };
  name(p.sharedObject);
  out += "|";
  for (CStoreable* o : p.agentsFirst) name(o);
  out += "/";
  for (CStoreable* o : p.agentsSecond) name(o);
  out += "|";
  for (CStoreable* o : p.upgradeEntries) name(o);
  out += "|";
  name(p.popUpObject);
  return out;
}

// A block whose panels share one object.
Bytes PanelsOf(CStoreable* shared) {
  g_panels = PanelObjects{shared, {}, {}, {}, nullptr};
  InstallStandInPanels();
  const Bytes bytes = Written([](CObjectStream* s) { SaveInterfaceState(s); });
  RemoveStandInPanels();
  return bytes;
}

class InterfaceStateTest : public ingametest::IngameWindowsTest {
 protected:
  void SetUp() override {
    IngameWindowsTest::SetUp();
    InstallObjectFactory();
    RegisterStoreableClasses();
  }
  void TearDown() override {
    RemoveStandInPanels();
    CloseIngameInterface(0);
    ResetIngameControlState(0);
    IngameWindowsTest::TearDown();
  }
  // A state that a failed load must leave as it is (with a panel state
  // holding `kept` when given).
  static void SetKnownState(CStoreable* kept = nullptr) {
    ResetIngameControlState(0);
    if (kept) ASSERT_EQ(Load(PanelsOf(kept), 0), 1);
    SetMessageLine2Text(u"kept", 5, 0);
    EnableInterfaceInput(1);
  }
  static void ExpectKnownState(const char* name, bool panelKept = false) {
    EXPECT_EQ(GetMessageLine2Text().ToNarrow(), CString("kept")) << name;
    EXPECT_EQ(IsInterfaceInputEnabled(), 1) << name;
    if (panelKept) EXPECT_NE(GetLoadedPanelState().sharedObject, nullptr) << name;
  }
};

TEST_F(InterfaceStateTest, TheBlockReadsBackAndAMissionStartBeginsAnew) {
  CreateIngameInterface(0, 0);
  ShowLevel1Text(u"goal");
  SetMessageLine3Text(u"third", 9, 0);
  SetMessageLine2Text(CWString(), 0, 0);
  EnableInterfaceInput(0);
  SetAllianceProposalWatch(12, 345);
  SetGoalsUpdated(1);
  SetGoalsShownOnce(0);
  const Bytes bytes = Written([](CObjectStream* s) { SaveInterfaceState(s); });
  ResetIngameControlState(0);
  EXPECT_EQ(AreGoalsUpdated(), 0);
  EXPECT_EQ(GetGoalsShownOnce(), 1);
  ASSERT_EQ(Load(bytes, 0), 1);
  int32_t delay = 0, tick = 0;
  GetAllianceProposalWatch(&delay, &tick);
  EXPECT_EQ(delay, 12);
  EXPECT_EQ(tick, 345);
  EXPECT_EQ(AreGoalsUpdated(), 1);
  EXPECT_EQ(GetGoalsShownOnce(), 0);
  EXPECT_EQ(GetMessageLine1Text().ToNarrow(), CString("goal"));
  EXPECT_EQ(GetMessageLine1Level(), 1);
  EXPECT_EQ(GetIngameLineState().levelTimer[1], 240);
  EXPECT_EQ(GetMessageLine3Text().ToNarrow(), CString("third"));
  EXPECT_TRUE(GetMessageLine2Text().IsEmpty()) << "an empty line is a count of 0";
  EXPECT_EQ(IsInterfaceInputEnabled(), 0);
  // The same block as a mission start: switches on, lines empty.
  ASSERT_EQ(Load(bytes, 1), 1);
  EXPECT_EQ(IsInterfaceInputEnabled(), 1);
  EXPECT_EQ(AreGoalsUpdated(), 0);
  EXPECT_EQ(GetMessageLine1Level(), -1);
  EXPECT_TRUE(GetMessageLine3Text().IsEmpty());
  // The empty form the save layer writes without the interface reads too,
  // and the save layer's reader skips what the interface writes.
  EXPECT_EQ(Load(Written([](CObjectStream* s) { WriteEmptyInterfaceState(s); }), 0), 1);
  {
    uint32_t size = uint32_t(bytes.size());
    auto* block = static_cast<uint8_t*>(MemAlloc(size + 1));
    std::memcpy(block, bytes.data(), size);
    {
      CObjectStream in(new CMemoryStream(&block, &size, STREAM_READ, -1, 0));
      EXPECT_EQ(SkipInterfaceState(&in), 1);
      uint32_t extra = 0;
      EXPECT_FALSE(in.ReadU32(&extra)) << "the skip ends where the block ends";
    }
    MemFree(block);
  }
}

// A save loaded from the menus is read before the loaded game creates its
// interface: that interface starts from the loaded state, with the panels
// the player had closed still closed.
TEST_F(InterfaceStateTest, TheInterfaceALoadedGameCreatesKeepsTheLoadedState) {
  CreateIngameInterface(0, 0);
  ASSERT_NE(GetMinimapDialog(), nullptr);
  ShowMinimap(0, 0);
  SetMessageLine3Text(u"third", 9, 0);
  EnableInterfaceInput(0);
  const Bytes bytes = Written([](CObjectStream* s) { SaveInterfaceState(s); });
  CloseIngameInterface(0);
  ResetIngameControlState(0);
  ASSERT_EQ(Load(bytes, 0), 1);
  CreateIngameInterface(0, 0);
  EXPECT_EQ(GetMessageLine3Text().ToNarrow(), CString("third"));
  EXPECT_EQ(IsInterfaceInputEnabled(), 0);
  EXPECT_TRUE(!GetMinimapDialog() || !GetMinimapDialog()->IsOpen());
  // Only once: the next game's interface starts anew.
  CloseIngameInterface(0);
  CreateIngameInterface(0, 0);
  EXPECT_TRUE(GetMessageLine3Text().IsEmpty());
  EXPECT_EQ(IsInterfaceInputEnabled(), 1);
  ASSERT_NE(GetMinimapDialog(), nullptr);
  EXPECT_TRUE(GetMinimapDialog()->IsOpen());
}

// Each panel reference reads back into the panel state, the same object
// where the writer named the same one; a block without them (the empty
// form, as older saves have it) leaves the state empty.
TEST_F(InterfaceStateTest, ThePanelsReferencesReadBackIntoThePanelState) {
  CStoreable* a = new CStoreable;
  CStoreable* b = new CStoreable;
  CStoreable* c = new CStoreable;
  struct Case {
    const char* name;
    PanelObjects objects;
    const char* shape;
  };
  const Case cases[] = {
      {"nothing", {}, "-|/||-"},
      {"the shared object", {a, {}, {}, {}, nullptr}, "a|/||-"},
      {"agents entries", {nullptr, {a, b}, {nullptr, a}, {}, nullptr}, "-|ab/-a||-"},
      {"agents entries without units", {nullptr, {c}, {}, {}, nullptr}, "-|a/-||-"},
      {"upgrade entries", {nullptr, {}, {}, {b, c, b}, nullptr}, "-|/|aba|-"},
      {"the pop-up object", {nullptr, {}, {}, {}, c}, "-|/||a"},
      {"all of them", {a, {b}, {c}, {a, b}, c}, "a|b/c|ab|c"},
  };
  InstallStandInPanels();
  for (const Case& k : cases) {
    g_panels = k.objects;
    const Bytes bytes = Written([](CObjectStream* s) { SaveInterfaceState(s); });
    ASSERT_EQ(Load(bytes, 0), 1) << k.name;
    EXPECT_EQ(Shape(GetLoadedPanelState()), k.shape) << k.name;
    // Each object read is held once per place the state keeps it.
    const IngamePanelState& p = GetLoadedPanelState();
    std::vector<CStoreable*> places = {p.sharedObject, p.popUpObject};
    for (const auto* list : {&p.agentsFirst, &p.agentsSecond, &p.upgradeEntries})
      places.insert(places.end(), list->begin(), list->end());
    for (CStoreable* o : places)
      if (o) EXPECT_EQ(o->GetRefCount(), std::count(places.begin(), places.end(), o)) << k.name;
  }
  RemoveStandInPanels();
  // What the panel state holds is interface state: the object's world-state
  // hash is the same with and without the state's references.
  {
    CStoreable* held = GetLoadedPanelState().sharedObject;
    ASSERT_NE(held, nullptr);
    held->AddRef();
    CStateHash with, without;
    held->HashState(with);
    ClearPanelState();
    ASSERT_EQ(held->GetRefCount(), 1);
    held->HashState(without);
    EXPECT_EQ(with.Value(), without.Value());
    held->Release();
  }
  // The panel block alone reads the same way.
  g_panels = PanelObjects{nullptr, {}, {}, {b}, nullptr};
  InstallStandInPanels();
  const Bytes panelBlock = Written([](CObjectStream* s) { SavePanelState(s); });
  RemoveStandInPanels();
  ASSERT_EQ(ReadWith(panelBlock, kCurrentForm, LoadPanelState), 1);
  EXPECT_EQ(Shape(GetLoadedPanelState()), "-|/|a|-");
  // The empty form empties the state; so does a new game's reset.
  ASSERT_EQ(Load(Written([](CObjectStream* s) { WriteEmptyInterfaceState(s); }), 0), 1);
  EXPECT_EQ(Shape(GetLoadedPanelState()), "-|/||-");
  ASSERT_EQ(Load(PanelsOf(a), 0), 1);
  EXPECT_EQ(Shape(GetLoadedPanelState()), "a|/||-");
  ResetIngameControlState(0);
  EXPECT_EQ(Shape(GetLoadedPanelState()), "-|/||-");
  for (CStoreable* o : {a, b, c}) o->Release();
}

// What the live panels were given back after a load.
struct Restored {
  int32_t calls = 0;
  CStoreable* shared = nullptr;
  std::vector<CStoreable*> agents, agentUnits;
  CStoreable* popUp = nullptr;
};
Restored g_restored;

// A loaded block's panel references reach the live panels once the
// interface is up: at once when it runs, else when the loaded game creates
// it (and not again for a later interface); never for a mission start or
// during replay playback.
TEST_F(InterfaceStateTest, TheLoadedReferencesGoBackToTheLivePanelsOnceTheInterfaceIsUp) {
  CStoreable* a = new CStoreable;
  CStoreable* b = new CStoreable;
  CStoreable* c = new CStoreable;
  g_panels = PanelObjects{a, {b, c}, {nullptr, b}, {c}, c};
  InstallStandInPanels();
  const Bytes bytes = Written([](CObjectStream* s) { SaveInterfaceState(s); });
  RemoveStandInPanels();
  IngamePanelCreators hooks = GetIngamePanelCreators();
  hooks.restoreSharedPanelObject = [](CStoreable* o) {
    ++g_restored.calls;
    g_restored.shared = o;
    return 1;
  };
  hooks.restoreAgentsPanelEntries = [](const std::vector<CStoreable*>& first, const std::vector<CStoreable*>& second) {
    g_restored.agents = first;
    g_restored.agentUnits = second;
    return int32_t(first.size());
  };
  hooks.restoreCommandPopUpObject = [](CStoreable* o) {
    g_restored.popUp = o;
    return 1;
  };
  SetIngamePanelCreators(hooks);
  const struct Case {
    const char* name;
    bool interfaceRuns, missionStart, replay;
    int32_t atLoad, atCreate;  // restores seen after the load and after the interface's creation
  } cases[] = {
      {"loaded from the menus", false, false, false, 0, 1},
      {"loaded into the running game", true, false, false, 1, 1},
      {"a mission start", false, true, false, 0, 0},
      {"during replay playback", false, false, true, 0, 0},
  };
  for (const Case& k : cases) {
    CloseIngameInterface(0);
    if (k.interfaceRuns) CreateIngameInterface(0, 0);
    g_restored = Restored{};
    CGame::m_bReplayPlaying = k.replay ? 1 : 0;
    ASSERT_EQ(Load(bytes, k.missionStart ? 1 : 0), 1) << k.name;
    EXPECT_EQ(g_restored.calls, k.atLoad) << k.name;
    if (!k.interfaceRuns) CreateIngameInterface(0, 0);
    EXPECT_EQ(g_restored.calls, k.atCreate) << k.name;
    CGame::m_bReplayPlaying = 0;
    if (!k.atCreate) continue;
    const IngamePanelState& p = GetLoadedPanelState();
    EXPECT_EQ(Shape(p), "a|bc/-b|c|c") << k.name;
    EXPECT_EQ(g_restored.shared, p.sharedObject) << k.name;
    EXPECT_EQ(g_restored.agents, p.agentsFirst) << k.name;
    EXPECT_EQ(g_restored.agentUnits, p.agentsSecond) << k.name;
    EXPECT_EQ(g_restored.popUp, p.popUpObject) << k.name;
    CloseIngameInterface(0);
    CreateIngameInterface(0, 0);
    EXPECT_EQ(g_restored.calls, 1) << k.name << ": a later interface";
  }
  hooks = GetIngamePanelCreators();
  hooks.restoreSharedPanelObject = nullptr;
  hooks.restoreAgentsPanelEntries = nullptr;
  hooks.restoreCommandPopUpObject = nullptr;
  SetIngamePanelCreators(hooks);
  g_restored = Restored{};
  CloseIngameInterface(0);
  for (CStoreable* o : {a, b, c}) o->Release();
}

TEST_F(InterfaceStateTest, ADamagedBlockFailsAndChangesNothing) {
  const Bytes good = Written([](CObjectStream* s) { WriteEmptyInterfaceState(s); });
  const size_t refSize = Written([](CObjectStream* s) { s->WriteRef(nullptr); }).size();
  // Offsets: 7 switches, 5 texts at 28, 5 timers at 48, level at 68, line 3
  // at 72, line 2 at 80, 6 references at 88, the mode, then the panels:
  // the placement's references first, then the panels' lists.
  const size_t panels = 88 + 6 * refSize + 4;
  const size_t placementSize = 24 + 4 * refSize;
  const size_t lists = panels + placementSize;
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
  };
  const Case cases[] = {
      {"a text longer than the data", 28, 0x7FFFFFFF},
      {"a negative text length", 32, 0xFFFFFFFF},
      {"a current level past 4", 68, 9},
      {"a current level below -1", 68, 0xFFFFFFFE},
      {"the line-3 text past the data", 72, 4096},
      {"plug slots past the data", panels, 300},
      {"towers over the cap", panels + 4 + refSize, kInterfaceStateMaxEntries + 1},
      {"selection records past the data", panels + 12 + refSize, 200},
      {"record marker sets past the data", panels + 16 + refSize, 0x10000},
      {"agents entries over the cap", lists + refSize, kInterfaceStateMaxEntries + 1},
      {"agents entries past the data", lists + refSize, 1000},
      {"upgrade entries past the data", lists + refSize + 4, 0x40000000},
      {"build panel items past the data", lists + 2 * refSize + 8, 500},
  };
  // The panel state a failed load keeps.
  CStoreable* kept = new CStoreable;
  for (const Case& c : cases) {
    ASSERT_LT(c.at + 4, good.size() + 1) << c.name;
    Bytes bad = good;
    PutU32(&bad, c.at, c.value);
    SetKnownState(kept);
    EXPECT_EQ(Load(bad, 0), 0) << c.name;
    ExpectKnownState(c.name, true);
  }
  // Every cut short, also through the panels' references.
  const Bytes full = PanelsOf(kept);
  for (size_t n = 0; n < full.size(); n += 4) {
    SetKnownState(kept);
    EXPECT_EQ(Load(Bytes(full.begin(), full.begin() + ptrdiff_t(n)), 0), 0) << "cut at " << n;
    ExpectKnownState("cut", true);
  }
  ResetIngameControlState(0);
  kept->Release();
  // A text over the cap, though the data holds it.
  const Bytes longText = Written([](CObjectStream* s) {
    std::u16string text(size_t(kInterfaceStateMaxText) + 1, u'x');
    SetMessageLine3Text(CWString(text.c_str()), 1, 0);
    SaveInterfaceState(s);
  });
  SetKnownState();
  EXPECT_EQ(Load(longText, 0), 0);
  ExpectKnownState("long text");
  // Before version 2.4 there is no control mode and no group-move markers:
  // the block two words shorter reads with mode 0.
  Bytes old = good;
  old.erase(old.begin() + ptrdiff_t(lists - 4), old.begin() + ptrdiff_t(lists));
  old.erase(old.begin() + ptrdiff_t(panels - 4), old.begin() + ptrdiff_t(panels));
  EXPECT_EQ(Load(old, 0, 0x03025653u), 1);
  EXPECT_EQ(GetFirstPersonMode(), 0);
}

}  // namespace interface_state_test
