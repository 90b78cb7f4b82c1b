// The wizard state: the session's player maps as the pages and the session
// read them, the slot shuffle, the list exchanges and sorts, and the
// counted references the records hold.
#include <gtest/gtest.h>

#include <algorithm>

#include "frontend/network_wizard.h"
#include "net/net_session.h"

namespace network_wizard_test {

class Counted : public CRefCounted {};

TEST(NetworkWizard, PlayerMapsOfTheSession) {
  CNetSession session;
  session.m_localDpnid = 77;
  // Nothing is added by the look-ups.
  EXPECT_EQ(GetNetSlotOfPlayer(session, 77), -1);
  EXPECT_EQ(GetGamePlayerOfNetPlayer(session, 77), -1);
  EXPECT_TRUE(session.m_mapDPID2Slot.empty());
  EXPECT_TRUE(session.m_mapDPID2IFF.empty());
  // The local player before the session mapped it: slot 0, and it stays.
  EXPECT_EQ(GetLocalNetSlot(session), 0);
  ASSERT_EQ(session.m_mapDPID2Slot.size(), 1u);
  EXPECT_EQ(session.m_mapDPID2Slot.at(77), 0);
  session.m_mapDPID2Slot[77] = 5;
  EXPECT_EQ(GetLocalNetSlot(session), 5);
  EXPECT_EQ(GetNetSlotOfPlayer(session, 77), 5);
  // Recording twice keeps one entry with the second number.
  SetGamePlayerOfNetPlayer(session, 9, 3);
  SetGamePlayerOfNetPlayer(session, 9, 4);
  EXPECT_EQ(session.m_mapDPID2IFF.size(), 1u);
  EXPECT_EQ(GetGamePlayerOfNetPlayer(session, 9), 4);
}

TEST(NetworkWizard, ShuffleOfSlotRecords) {
  CNetWizardSlot one[1];
  one[0].netSlot = 1;
  uint32_t seed = 1;
  ShuffleNetSlots(one, 1, &seed);
  EXPECT_EQ(one[0].netSlot, 1);
  EXPECT_EQ(seed, 1u) << "no draw for a single record";
  for (uint32_t s = 0; s < 20; ++s) {
    CNetWizardSlot two[2];
    two[0].netSlot = 10, two[1].netSlot = 11;
    seed = s;
    ShuffleNetSlots(two, 2, &seed);
    EXPECT_EQ(two[0].netSlot, 11) << s;
    EXPECT_EQ(two[1].netSlot, 10) << s;
  }
  // Eight records: a permutation, every record with its own references.
  auto* object = new Counted;
  {
    CNetWizardSlot eight[8];
    for (int32_t i = 0; i < 8; ++i) {
      eight[i].netSlot = i;
      eight[i].type = i % 2 ? NET_WIZARD_SLOT_NETWORK_PLAYER : NET_WIZARD_SLOT_EMPTY;
      if (i == 3) eight[i].refs[2] = CCountedRef(object);
    }
    EXPECT_EQ(object->GetRefCount(), 2);
    seed = 12345;
    ShuffleNetSlots(eight, 8, &seed);
    int32_t seen[8] = {};
    for (const CNetWizardSlot& r : eight) {
      ++seen[r.netSlot];
      EXPECT_EQ(r.type, r.netSlot % 2 ? NET_WIZARD_SLOT_NETWORK_PLAYER : NET_WIZARD_SLOT_EMPTY);
      EXPECT_EQ(r.refs[2].get() != nullptr, r.netSlot == 3);
    }
    EXPECT_EQ(std::count(seen, seen + 8, 1), 8);
    EXPECT_EQ(object->GetRefCount(), 2);
  }
  EXPECT_EQ(object->GetRefCount(), 1);
  object->Release();
}

TEST(NetworkWizard, ListSortsAndClear) {
  std::vector<CNetLevelItem> levels(3);
  levels[0].name = u"beta";
  levels[1].name = u"Alpha";
  levels[2].name = u"Gamma";
  SortNetLevelItems(&levels);
  EXPECT_EQ(levels[0].name, CWString(u"Alpha"));
  EXPECT_EQ(levels[1].name, CWString(u"beta"));
  // Game types by their sort key as it is: capitals first.
  std::vector<CNetGameTypeItem> types(3);
  types[0].sortKey = u"beta";
  types[1].sortKey = u"Gamma";
  types[2].sortKey = u"alpha";
  SortNetGameTypeItems(&types);
  EXPECT_EQ(types[0].sortKey, CWString(u"Gamma"));
  EXPECT_EQ(types[1].sortKey, CWString(u"alpha"));

  auto* object = new Counted;
  CNetworkWizard wizard;
  wizard.first = CCountedRef(object);
  wizard.levels = levels;
  wizard.selectedLevel = 1;
  EXPECT_EQ(object->GetRefCount(), 2);
  wizard.Clear();
  EXPECT_EQ(object->GetRefCount(), 1);
  EXPECT_TRUE(wizard.levels.empty());
  EXPECT_EQ(wizard.selectedLevel, -1);
  object->Release();
}

}  // namespace network_wizard_test
