// The game-control block of a save: round trip, older versions, replay
// playback and the script command filters.
#include <gtest/gtest.h>

#include <vector>

#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "game/control/game_control.h"
#include "game/objects/command.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/session/session_players.h"
#include "tests/game/objects/objects_test_util.h"

namespace game_control_test {

// A memory block written or read through an object stream with a version.
struct Block {
  // The memory belongs to the block: a write stream fills it through pointers to these two fields,
  // and the destructor frees it with MemFree. The helpers therefore take a Block by reference.
  uint8_t* data = nullptr;
  uint32_t size = 0;
  ~Block() { MemFree(data); }
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(data, data + size); }
};

// Frees the old contents first, so a block can be written more than once. The ASSERT needs a void
// function and on failure leaves only Write, so the calling test carries on.
void Write(Block& b) {
  MemFree(b.data);
  b.data = nullptr;
  b.size = 0;
  CMemoryStream* inner = new CMemoryStream(&b.data, &b.size, STREAM_WRITE, -1, 1024);
  inner->SetFileValue(SAVE_VERSION_TAG);
  CObjectStream s(inner);
  GameControl::WriteState(&s);
  ASSERT_EQ(s.Close(), 1);
}

// Returns LoadState's own answer, 1 for accepted and 0 for refused. The result of Close is dropped
// because the damaged blocks are judged by the load alone.
int Load(Block& b, uint32_t version, int32_t replay) {
  CMemoryStream* inner = new CMemoryStream(&b.data, &b.size, STREAM_READ, -1, 0);
  // The version decides which layout is read: the hand-made 2.0 bytes load under 0x00025653 and
  // are refused under SAVE_VERSION_TAG.
  inner->SetFileValue(version);
  CObjectStream s(inner);
  const int ok = GameControl::LoadState(&s, replay);
  s.Close();
  return ok;
}

class GameControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterCommandClass();
    // The state is shared by the whole process, so it is ended before each test as well as after
    // it.
    GameControl::OnGameEnd();
    // The types 100, 101 and 102 tell the objects apart after a load, when the pointers kept here
    // are no use for a comparison with what was saved.
    for (int i = 0; i < 3; ++i) m_Objects.push_back(new CCommand(static_cast<uint16_t>(100 + i)));
  }
  void TearDown() override {
    // The state goes first, while the fixture still holds its own reference to each object, so no
    // pointer in the state dangles during the reset.
    GameControl::OnGameEnd();
    for (CCommand* c : m_Objects) c->Release();
  }
  // Selection, a group sharing an object with it, packages, assignments,
  // buttons, a shown request, filters, a targeting order and an event.
  void Fill() {
    CGameControlState& g = GameControl::State();
    GameControl::Select(m_Objects[0]);
    GameControl::Select(m_Objects[1]);
    ControlGroup group;
    group.arrMembers = {m_Objects[1], m_Objects[2]};
    // The group is filled by hand and not through a method such as Select, so the references it
    // holds have to be taken here. The same goes for the targeting object below.
    m_Objects[1]->AddRef();
    m_Objects[2]->AddRef();
    group.nFormation = 2;
    group.nDirection = 77;
    g.ControlGroupArray.push_back(group);
    // A group left at its defaults; the round trip expects formation 4 from it, which differs from
    // the 2 stored in the first group.
    g.ControlGroupArray.push_back(ControlGroup());
    g.LastSelectedGroup = 0;
    ProductionPackage p;
    p.nNumber = 4;
    p.strName = u"Tanks";
    p.nFlags = 4;
    p.arrItems = {{1, 5, 0}, {2, 6, 0}};
    g.ProductionPackageArray.push_back(p);
    g.NextPackageNumber = 5;
    g.DefaultPackageNameCounter = 3;
    g.BuildGroupAssignmentTable.push_back(BuildGroupAssignment{1, 9, 0, 4, 3, 1});
    CCommandButton b;
    b.nType = 6;
    b.nValue = 2;
    b.nKey2 = 8;
    b.texts[0] = u"Move";
    g.CommandButtons.SetSize(1);
    g.CommandButtons[0] = b;
    g.OrderRecordingState = 2;
    g.nTargetingOrderType = 53;
    g.pTargetingObject = m_Objects[2];
    m_Objects[2]->AddRef();
    // The last value marks the request as shown. It is set here so that the 0 found after loading
    // must come from the load.
    g.AgentRequests.push_back(PlacementRequestRecord{0, 2, 0, 1});
    g.CommandFilter.Set(17, 1);
    g.CommandFilter.Set(33, 2);
    g.ControlFilter.Set(5, 9);
    g.MinimapRefreshCountdown = 12;
    g.GroupRallyEnabled = 1;
    GameControl::PostEvent(3, m_Objects[0], 1, 2);
    g.GroupMoveCounter = 44;
    g.GameControlTickStamp = 900;
  }
  std::vector<CCommand*> m_Objects;
};

}  // namespace game_control_test

using namespace game_control_test;

TEST_F(GameControlTest, RoundTripKeepsTheStateAndDropsWhatALoadedGameNeverHas) {
  Fill();
  Block first;
  Write(first);
  ASSERT_EQ(Load(first, SAVE_VERSION_TAG, 0), 1);
  CGameControlState& g = GameControl::State();
  ASSERT_EQ(g.Selection.size(), 2u);
  ASSERT_EQ(g.ControlGroupArray.size(), 2u);
  // One object, one identity: the group's first member is the selection's second.
  EXPECT_EQ(g.ControlGroupArray[0].arrMembers[0], g.Selection[1]);
  // Type 100 is the first object selected, so this also shows that the selection kept its order.
  EXPECT_EQ(static_cast<CCommand*>(g.Selection[0])->m_nType, 100);
  EXPECT_EQ(g.ControlGroupArray[0].nFormation, 2);
  EXPECT_EQ(g.ControlGroupArray[0].nDirection, 77);
  EXPECT_EQ(g.ControlGroupArray[1].nFormation, 4);
  ASSERT_EQ(g.ProductionPackageArray.size(), 1u);
  EXPECT_EQ(g.ProductionPackageArray[0].strName, CWString(u"Tanks"));
  EXPECT_EQ(g.ProductionPackageArray[0].arrItems.size(), 2u);
  EXPECT_EQ(g.NextPackageNumber, 5);
  ASSERT_EQ(g.CommandButtons.GetSize(), 1);
  EXPECT_EQ(g.CommandButtons[0].nValue, 2);
  EXPECT_EQ(g.CommandButtons[0].nKey2, 0);  // not saved
  EXPECT_EQ(g.OrderRecordingState, 2);
  EXPECT_EQ(g.pTargetingObject, nullptr);
  EXPECT_EQ(g.AgentRequests.at(0).nShown, 0);  // shown again
  EXPECT_TRUE(g.GameControlEventQueue.empty());
  int32_t v = 0;
  EXPECT_TRUE(g.CommandFilter.Lookup(33, &v));
  EXPECT_EQ(v, 2);
  EXPECT_EQ(g.GroupMoveCounter, 44);
  // Once loaded, a further round trip gives the same bytes.
  Block second, third;
  Write(second);
  ASSERT_EQ(Load(second, SAVE_VERSION_TAG, 0), 1);
  Write(third);
  EXPECT_EQ(second.Bytes(), third.Bytes());
  // The first block still carries something that a load drops, so only blocks written after a load
  // can be compared byte for byte.
  EXPECT_NE(first.Bytes(), second.Bytes());
}

TEST_F(GameControlTest, VersionTwoZeroHasNoDirectionsRallyOrMoveCounter) {
  // Rows of a 2.0 block: empty selection, stamp, no packages, next package,
  // counter, one group (no members, formation 3, no direction), last group,
  // no assignments, no buttons, recording state, no target, no requests,
  // empty filters, minimap countdown; nothing after it.
  const uint32_t words[] = {0, 0, 55, 0, 0};
  // The words are written without an object stream, in the order listed above. Of the values, 55,
  // 3 and 8 come back below as the tick stamp, the formation and the minimap countdown.
  Block b;
  CMemoryStream* inner = new CMemoryStream(&b.data, &b.size, STREAM_WRITE, -1, 256);
  for (uint32_t w : words) inner->WriteU32(w);
  inner->WriteU16(6);
  inner->WriteU32(2);
  inner->WriteU32(1);
  inner->WriteU32(0);
  inner->WriteU32(0);
  inner->WriteU32(0);
  inner->WriteU32(3);
  for (uint32_t w : {0u, 0u, 0u, 0u, 0u, 1u, 0u, 0u, 0u, 0u, 0u, 8u}) inner->WriteU32(w);
  // No object stream wraps this one, so the test closes and deletes it itself before Load reads
  // the block.
  inner->Close();
  delete inner;
  // A 2.0 block has no rally flag, so loading must leave the present value alone. 5 is neither 0
  // nor 1, so it cannot be mistaken for a freshly set flag.
  GameControl::State().GroupRallyEnabled = 5;
  ASSERT_EQ(Load(b, 0x00025653, 0), 1);
  CGameControlState& g = GameControl::State();
  ASSERT_EQ(g.ControlGroupArray.size(), 1u);
  EXPECT_EQ(g.ControlGroupArray[0].nFormation, 3);
  EXPECT_EQ(g.ControlGroupArray[0].nDirection, 0);
  EXPECT_EQ(g.GroupRallyEnabled, 5);
  EXPECT_EQ(g.GroupMoveCounter, 0);
  EXPECT_EQ(g.MinimapRefreshCountdown, 8);
  EXPECT_EQ(g.GameControlTickStamp, 55);
  // The same bytes read as 2.7 run out: refused, state reset.
  EXPECT_EQ(Load(b, SAVE_VERSION_TAG, 0), 0);
  EXPECT_TRUE(g.ControlGroupArray.empty());
}

TEST_F(GameControlTest, ReplayPlaybackKeepsOnlyThePackages) {
  Fill();
  Block b;
  Write(b);
  // What Fill set is still in place here, so the empty lists below show that playback clears the
  // present state as well as passing over the saved one.
  ASSERT_EQ(Load(b, SAVE_VERSION_TAG, 1), 1);
  CGameControlState& g = GameControl::State();
  EXPECT_TRUE(g.Selection.empty());
  EXPECT_TRUE(g.ControlGroupArray.empty());
  EXPECT_TRUE(g.BuildGroupAssignmentTable.empty());
  // Fill stored group 0, a valid index; -1 means that no group was selected last.
  EXPECT_EQ(g.LastSelectedGroup, -1);
  EXPECT_EQ(g.ProductionPackageArray.size(), 1u);
}

TEST_F(GameControlTest, DamagedBlocksAreRefused) {
  Fill();
  Block good;
  Write(good);
  const std::vector<uint8_t> bytes = good.Bytes();
  const struct {
    const char* what;
    size_t at;     // where to change a word, or the cut when value is 0
    // 0 doubles as the mark for a cut, so a case cannot ask for a word to be changed to 0.
    uint32_t value;
  } cases[] = {
      {"cut in the selection", 10, 0},
      {"cut in the middle", bytes.size() / 2, 0},
      {"cut before the move counter", bytes.size() - 1, 0},
      {"selection count huge", 0, 0x7FFFFFFF},
      {"selection count past the end", 0, 5000},
      {"reference to an unknown identity", 8, 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> damaged = bytes;
    // Overwrites four bytes in place. Offset 0 holds the selection count and offset 8 an object
    // reference, so the cut at 10 ends the data in the middle of that reference.
    if (c.value) memcpy(&damaged[c.at], &c.value, 4);
    else damaged.resize(c.at);
    Block b;
    b.size = static_cast<uint32_t>(damaged.size());
    // Allocated with MemAlloc because the block's destructor hands it to MemFree.
    b.data = static_cast<uint8_t*>(MemAlloc(b.size));
    memcpy(b.data, damaged.data(), b.size);
    EXPECT_EQ(Load(b, SAVE_VERSION_TAG, 0), 0);
    // In the first pass Fill's selection is still present, so a refused load must empty the state
    // and not leave the earlier one standing.
    EXPECT_TRUE(GameControl::State().Selection.empty());
  }
}

// The answers take the first queued request only when it is of their kind
// and was shown; unknown or unshown requests stay queued.
TEST_F(GameControlTest, AgentAnswersTakeOnlyAShownRequestOfTheirKind) {
  // Static so that the lambda can count without a capture. A static keeps its value when the test
  // is repeated in one process, hence the reset on the next line.
  static int prompts = 0;
  prompts = 0;
  GameControlHooks hooks;
  hooks.clearPrompt = [] { ++prompts; };
  GameControl::SetHooks(hooks);
  std::vector<PlacementRequestRecord>& queue = GameControl::State().AgentRequests;
  EXPECT_EQ(GameControl::AnswerPlacementRequest(10, 20), 0);  // nothing asked
  EXPECT_EQ(GameControl::AnswerQuestionRequest(1), 0);
  // Kind 2 is a placement and kind 4 a question. The first request is not shown and the second is,
  // so the front one holds up the queue until it is shown and answered.
  queue = {PlacementRequestRecord{0x30001, 2, 0, 0}, PlacementRequestRecord{0x30002, 4, 0, 1}};
  EXPECT_EQ(GameControl::AnswerPlacementRequest(10, 20), 0);  // not shown yet
  queue[0].nShown = 1;
  EXPECT_EQ(GameControl::AnswerQuestionRequest(1), 0);  // a placement, not a question
  EXPECT_EQ(queue.size(), 2u);
  EXPECT_EQ(GameControl::AnswerPlacementRequest(10, 20), 1);
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].nAgent, 0x30002u);
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(GameControl::AnswerPlacementRequest(10, 20), 0);  // a question, not a placement
  // The answer given is 0 but the call returns 1: the result says that a request was taken, not
  // what was answered.
  EXPECT_EQ(GameControl::AnswerQuestionRequest(0), 1);
  EXPECT_TRUE(queue.empty());
  // Still 1: answering the placement cleared the prompt, answering the question did not.
  EXPECT_EQ(prompts, 1);
  // The hooks outlast the test, so empty ones are put back for whatever runs next.
  GameControl::SetHooks(GameControlHooks());
}

// A game player that only exists: the rally flag asks for nothing else.
class PresentGamePlayer : public CSessionGamePlayer {
 public:
  int32_t GetNumber() const override { return 0; }
  int32_t GetRace() const override { return 1; }
  int32_t IsTemporary() const override { return 0; }
  void SetLocal(int32_t) override {}
  void SetAgentReputations(const CAgentReputationList&) override {}
  CPlayer* GetPlayerInWorld(int32_t) const override { return nullptr; }
  int32_t IsInWorld(int32_t) const override { return 0; }
  void CreatePlayerInWorld(CWorld*, int32_t, const char*, int32_t, int32_t) override {}
  void LeaveWorld(int32_t) override {}
  void HashState(CStateHash&) const override {}
};

TEST(GameControlRally, FlagFollowsTheLocalRacesFirstBuildingRecords) {
  struct Case {
    const char* name;
    int32_t race, classId, kind, flags, localRace;
    bool gamePlayer;
    int32_t expected;
  };
  // Flag 0x20000 sends units to groups and 0x100000 lets them out. Kind 4 passes with the first
  // alone; kind 7 passes with both (0x120000) and fails with 0x20000 alone.
  const Case cases[] = {
      {"kind 4 that sends to groups", 1, 0x1025, 4, 0x20000, 1, true, 1},
      {"kind 7 that lets units out", 1, 0x1025, 7, 0x120000, 1, true, 1},
      {"kind 7 without the exit flag", 1, 0x1025, 7, 0x20000, 1, true, 0},
      {"kind 4 without the group flag", 1, 0x1025, 4, 0x100000, 1, true, 0},
      {"another race's building", 2, 0x1025, 4, 0x20000, 1, true, 0},
      {"not a building", 1, 0x2025, 4, 0x20000, 1, true, 0},
      {"no local game player", 1, 0x1025, 4, 0x20000, 1, false, 0},
  };
  for (const Case& c : cases) {
    // 73 values make index 72, the flags, the last one. Index 0 takes the class and index 67 the
    // building kind.
    std::vector<int32_t> values(73, 0);
    values[0] = c.classId;
    values[67] = c.kind;
    values[72] = c.flags;
    CParamFileData data;
    // A record of zeros is listed with the factory, so the rally flag has to be found among
    // records that do not all qualify.
    objtest::FillData(data, {{c.race, PARAM_CATEGORY_OBJECTS, {"Plain"}, std::vector<int32_t>(73, 0)},
                             {c.race, PARAM_CATEGORY_OBJECTS, {"Factory"}, values}},
                      {});
    ASSERT_EQ(objtest::LoadFileBytes("rally.par", objtest::WriteData(data)), 1) << c.name;
    PresentGamePlayer player;
    CSessionGamePlayer* kept = CGame::m_arrGamePlayers[0];
    const int32_t keptLocal = CGame::m_nLocalPlayer, keptRace = CGame::m_nLocalRace;
    CGame::m_arrGamePlayers[0] = c.gamePlayer ? &player : nullptr;
    CGame::m_nLocalPlayer = 0;
    CGame::m_nLocalRace = c.localRace;
    // Starts from the opposite of the expected value, 0 where 1 is expected and the reverse, so a
    // call that changes nothing fails in every case.
    GameControl::State().GroupRallyEnabled = 1 - c.expected;
    GameControl::UpdateRallyFlag();
    EXPECT_EQ(GameControl::State().GroupRallyEnabled, c.expected) << c.name;
    // The player lives only for this pass, so the slot must be restored before it goes out of
    // scope. The check above is an EXPECT, which lets the restoring run even when it fails.
    CGame::m_arrGamePlayers[0] = kept;
    CGame::m_nLocalPlayer = keptLocal;
    CGame::m_nLocalRace = keptRace;
  }
  // The parameters are global too; without this the last case's records would remain for later
  // tests.
  ClearParameters();
}

TEST(ScriptCommandFilter, RepeatedKeyKeepsTheLastValueAndChainsKeepTheirOrder) {
  Block b;
  {
    CMemoryStream* inner = new CMemoryStream(&b.data, &b.size, STREAM_WRITE, -1, 64);
    CObjectStream s(inner);
    // 3 pairs in bucket 1 (keys 16..31 hash there), key 20 twice.
    for (uint32_t w : {3u, 20u, 1u, 21u, 2u, 20u, 3u}) s.WriteU32(w);
    // The block has to be complete before the second stream reads it, so writing and reading each
    // get their own scope.
    s.Close();
  }
  ScriptCommandFilter f;
  {
    CMemoryStream* inner = new CMemoryStream(&b.data, &b.size, STREAM_READ, -1, 0);
    CObjectStream s(inner);
    ASSERT_EQ(f.Read(&s), 1);
  }
  int32_t v = 0;
  ASSERT_TRUE(f.Lookup(20, &v));
  EXPECT_EQ(v, 3);
  // Three pairs were read but only two keys differ: the second 20 replaced the value 1 with 3 and
  // added no entry.
  EXPECT_EQ(f.GetCount(), 2);
  Block out;
  {
    CMemoryStream* inner = new CMemoryStream(&out.data, &out.size, STREAM_WRITE, -1, 64);
    CObjectStream s(inner);
    f.Write(&s);
    s.Close();
  }
  // The count is that of the kept entries, 2 and not the 3 read. 21 comes before 20 although the
  // input began with 20. Each word is laid out low byte first, so 21 becomes 21, 0, 0, 0 and the
  // five words make 20 bytes.
  const std::vector<uint8_t> expected = [] {
    std::vector<uint8_t> e;
    for (uint32_t w : {2u, 21u, 2u, 20u, 3u})
      for (int i = 0; i < 4; ++i) e.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return e;
  }();
  EXPECT_EQ(out.Bytes(), expected);
}
