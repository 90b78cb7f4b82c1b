// Land-movement records and the manager's containers.
#include <gtest/gtest.h>

#include "game/objects/unit_land_records.h"
#include "tests/game/objects/objects_test_util.h"

using namespace objtest;

// Writes a request and a group that share one slot, reads both back from the same block, and
// checks that shared and self references come back as single objects.
TEST(UnitLandRecordsTest, RecordsRoundTripAndSlotsStartAtOne) {
  CUnitLandFormationSlot* slot = new CUnitLandFormationSlot;
  slot->m_nX = -256;
  slot->m_nY = 512;
  // These extra references raise the count that is saved. The loaded slot still ends at 2, because
  // counts are rebuilt from the holders and not taken from the stream.
  slot->AddRef();
  slot->AddRef();
  CUnitLandRequest* request = new CUnitLandRequest;
  // Reading must resolve this to the request that is still being loaded, which the
  // r->m_pObjects[0] check below confirms.
  request->m_pObjects[0] = request;  // refers to itself
  request->m_pObjects[2] = slot;
  for (int i = 0; i < 8; ++i) request->m_nValues[i] = i * 3;
  CUnitLandGroup* group = new CUnitLandGroup;
  group->m_nLead[0] = 11;
  group->m_nLead[1] = 22;
  group->m_nValues[7] = 99;
  group->m_nLast = 33;
  group->m_Members[1].Add(slot);
  Block block;
  {
    auto out = Writer(block);
    out->WriteRef(request);
    out->WriteRef(group);
    EXPECT_TRUE(out->IsOk());
  }
  auto in = Reader(block);
  CUnitLandRequest* r = in->ReadRefAs<CUnitLandRequest>();
  CUnitLandGroup* g = in->ReadRefAs<CUnitLandGroup>();
  ASSERT_TRUE(r && g);
  EXPECT_TRUE(in->IsOk());
  EXPECT_EQ(r->m_pObjects[0], r);
  EXPECT_EQ(r->m_pObjects[1], nullptr);
  CUnitLandFormationSlot* s = dynamic_cast<CUnitLandFormationSlot*>(r->m_pObjects[2]);
  ASSERT_NE(s, nullptr);
  // The request points at this slot too but adds nothing, so its object pointers are not counted.
  EXPECT_EQ(s->GetRefCount(), 2);  // the group's slot and the reader's
  EXPECT_EQ(s->m_nX, -256);
  EXPECT_EQ(s->m_nY, 512);
  // Index 7 was filled with 7 * 3 = 21.
  EXPECT_EQ(r->m_nValues[7], 21);
  EXPECT_EQ(g->m_nLead[0], 11);
  EXPECT_EQ(g->m_nLead[1], 22);
  EXPECT_EQ(g->m_nValues[7], 99);
  EXPECT_EQ(g->m_nLast, 33);
  ASSERT_EQ(g->m_Members[1].GetSize(), 1);
  EXPECT_EQ(g->m_Members[1][0], s);  // the same slot as the request's
  EXPECT_EQ(g->m_Members[0].GetSize(), 0);
  EXPECT_TRUE(GetUnitLandRequestPool().Owns(r));
  // r, g and s dangle from here on, so every check on them has to come before this.
  in.reset();  // frees what it read: nothing else holds it
  delete request;
  // Detaches the slot so that deleting the group leaves it alone; it is deleted directly
  // afterwards, whatever its count.
  group->m_Members[1][0] = nullptr;
  delete group;
  delete slot;
}

TEST(UnitLandRecordsTest, RegistryKeepsEntryOrderAndOldSavesLoadEmpty) {
  CUnitLandRegistry registry;
  CUnitLandFormationSlot* keys[3] = {new CUnitLandFormationSlot, new CUnitLandFormationSlot,
                                     new CUnitLandFormationSlot};
  CUnitLandFormationSlot* value = new CUnitLandFormationSlot;
  // Entered in an order unrelated to the addresses.
  registry.m_ByController.SetAt(keys[2], value);
  registry.m_ByController.SetAt(keys[0], value);
  registry.m_ByController.SetAt(keys[1], nullptr);
  registry.m_ByController.SetAt(keys[0], nullptr);  // replaced: released
  // One reference from new and one from the entry of keys[2]; the entry of keys[0] gave its own
  // back when its value was replaced.
  EXPECT_EQ(value->GetRefCount(), 2);
  registry.m_Groups.SetAt(5, keys[1]);
  EXPECT_EQ(registry.m_ByController.GetCount(), 3);
  EXPECT_EQ(registry.m_ByController.GetKeyAt(0), keys[2]);
  // Replacing a value keeps the entry's place, so keys[0] stays second.
  EXPECT_EQ(registry.m_ByController.GetKeyAt(1), keys[0]);
  EXPECT_EQ(registry.m_ByController.RemoveKey(keys[0]), 1);
  // Removal closes the gap without reordering: keys[1] moves from index 2 to 1.
  EXPECT_EQ(registry.m_ByController.GetKeyAt(1), keys[1]);

  Block block;
  {
    auto out = Writer(block);
    registry.Save(out.get());
    EXPECT_TRUE(out->IsOk());
  }
  auto old = Reader(block, 0x03025653);
  CUnitLandRegistry before24;
  // An entry made beforehand shows that Load empties the registry at this version, while TellRead
  // shows that it consumes nothing from a block that does hold data.
  before24.m_Groups.SetAt(1, nullptr);
  before24.Load(old.get());
  EXPECT_EQ(before24.m_Groups.GetCount(), 0);
  EXPECT_EQ(old->TellRead(), 0);

  auto in = Reader(block, kVersion24);
  CUnitLandRegistry loaded;
  loaded.Load(in.get());
  EXPECT_TRUE(in->IsOk());
  ASSERT_EQ(loaded.m_ByController.GetCount(), 2);
  CSerializable* firstKey = loaded.m_ByController.GetKeyAt(0);
  EXPECT_NE(firstKey, nullptr);
  // Loaded keys have new addresses, so the order is recognised by the values: the entry of keys[2]
  // had one, that of keys[1] had null.
  EXPECT_NE(loaded.m_ByController.GetValueAt(0), nullptr);
  EXPECT_EQ(loaded.m_ByController.GetValueAt(1), nullptr);
  CSerializable* group = nullptr;
  EXPECT_EQ(loaded.m_Groups.Lookup(5, group), 1);
  EXPECT_EQ(group, loaded.m_ByController.GetKeyAt(1));  // the same object in both containers

  // Keys are not counted, values are: the value has the map's reference
  // and the reader's; closing the reader frees the keys.
  EXPECT_EQ(loaded.m_ByController.GetValueAt(0)->GetRefCount(), 2);
  // The maps are emptied while their uncounted keys still exist, before the reader frees them.
  loaded.RemoveAll();
  in.reset();
  registry.RemoveAll();
  // With the map's reference gone, only the one from new is left, so this release is the last.
  EXPECT_EQ(value->Release(), 0);
  for (CUnitLandFormationSlot* key : keys) key->Release();
}
