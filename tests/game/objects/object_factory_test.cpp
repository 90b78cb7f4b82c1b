// Class IDs, the factory list and object graphs of the object model's classes.
#include <gtest/gtest.h>

#include "engine/Misc/object_stream.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/object_factory.h"
#include "game/objects/unit_land_records.h"
#include "tests/game/objects/objects_test_util.h"

using namespace objtest;

// IsClassOf is directional and covers a whole ancestry: CLASS_AGENT is a CLASS_HERO, but
// CLASS_HERO is not a CLASS_AGENT. The pairs expected to fail guard against matching on part of an
// ID, and the last row requires that 0 is nobody's base.
TEST(ClassIdTest, MembershipUsesTheCompleteId) {
  struct Case {
    uint32_t id;
    uint32_t of;
    bool member;
  } cases[] = {
      {CLASS_BUILDING, CLASS_BUILDING, true},      {CLASS_AI_BUILD_PLACE, CLASS_BUILDING, true},
      {CLASS_ARTEFACT, CLASS_BUILDING, false},     {CLASS_AI_PLAYER, CLASS_BUILDING, false},
      {CLASS_AGENT, CLASS_HERO, true},             {CLASS_AGENT, CLASS_INFANTRY, true},
      {CLASS_AGENT, CLASS_UNIT, true},             {CLASS_AGENT, CLASS_ACTIVE, true},
      {CLASS_AGENT, CLASS_STOREABLE, true},        {CLASS_AGENT, CLASS_GAME_OBJECT, true},
      {CLASS_AGENT, CLASS_HACKER, false},          {CLASS_HERO, CLASS_AGENT, false},
      {CLASS_CANNON, CLASS_MOUNTED_PART, true},    {CLASS_CANNON, CLASS_STOREABLE, false},
      {CLASS_COMMAND, CLASS_GAME_OBJECT, false},   {CLASS_AI_ORDER, CLASS_COMMAND, true},
      {CLASS_WEAPON_ARTEFACT, CLASS_ARTEFACT, true}, {CLASS_UNIT, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsClassOf(c.id, c.of), c.member) << std::hex << c.id << " of " << c.of;
}

TEST(ObjectFactoryTest, CreatesRegisteredClassesOnly) {
  // IDs without a registered class must give null, not a default object, so a loader can tell them
  // apart.
  for (uint32_t id : {0u, 0x3u, 0x80000005u, 0xFFFFFFFFu}) EXPECT_EQ(CreateObjectByClassID(id), nullptr) << id;
  struct Case {
    uint32_t id;
  } cases[] = {{CLASS_COMMAND}, {CLASS_UNIT_LAND_REQUEST}, {CLASS_UNIT_LAND_GROUP}, {CLASS_UNIT_LAND_FORMATION_SLOT}};
  for (const Case& c : cases) {
    CSerializable* object = CreateObjectByClassID(c.id);
    ASSERT_NE(object, nullptr) << c.id;
    EXPECT_EQ(object->GetClassID(), c.id);
    // CSerializable exposes no count, hence the cast. A created object already carries its
    // creator's reference, so one Release brings the count from 1 to 0 and frees it.
    CRefObject* counted = dynamic_cast<CRefObject*>(object);
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(counted->GetRefCount(), 1);
    EXPECT_EQ(counted->Release(), 0);
  }
  // CLASS_COMMAND is already taken, so registration must return 0. The record is a local passed by
  // address, and a list that kept it would point at a dead stack frame after the test.
  CObjectFactoryRecord duplicate = {nullptr, CLASS_COMMAND, 4, [] { return static_cast<CSerializable*>(nullptr); }};
  EXPECT_EQ(RegisterObjectFactory(&duplicate), 0);

  // An unregistered class writes nothing; a truncated class ID creates nothing.
  Block block;
  {
    CMemoryStream out(&block.data, &block.size, STREAM_WRITE, 0, 0);
    CSerializable plain;
    EXPECT_EQ(WriteObjectClassID(&out, &plain), 0);
    // These two bytes, 02 01, are only the low half of a four-byte class ID. The size of 2 checked
    // below also proves that the refused object wrote nothing before them.
    out.WriteU16(0x102);
  }
  EXPECT_EQ(block.size, 2u);
  PlainReader in(block, kVersion27);
  EXPECT_EQ(ReadObjectClassID(&in.stream), nullptr);
}

TEST(ObjectFactoryTest, OrdersRoundTripThroughAnObjectStream) {
  // An order that targets itself, written twice, and one that targets it.
  CCommand* self = new CCommand(7);
  self->m_nValues[1] = 300;
  self->m_nValues[2] = 400;
  self->m_nParam = -5;
  self->SetTarget(self);
  CCommand* other = new CCommand(8);
  other->SetTarget(self);
  Block block;
  {
    auto out = Writer(block);
    // The first WriteRef stores the object and the second only refers back to it. The self target
    // is met while the object is still being written, so it too must become a back reference or
    // writing would never end.
    out->WriteRef(self);
    out->WriteRef(self);
    out->WriteRef(other);
    EXPECT_TRUE(out->IsOk());
  }
  // The class ID appears once per object.
  uint32_t classIds = 0;
  // The scan tries every byte offset because IDs need not be aligned. Testing i + 4 <= size keeps
  // the four reads inside the block and avoids the unsigned wrap that size - 4 would give on a
  // tiny block.
  for (uint32_t i = 0; i + 4 <= block.size; ++i)
    if (block.data[i] == 0x02 && block.data[i + 1] == 0x01 && block.data[i + 2] == 0 && block.data[i + 3] == 0)
      ++classIds;
  EXPECT_EQ(classIds, 2u);

  auto in = Reader(block);
  CCommand* a = in->ReadRefAs<CCommand>();
  CCommand* b = in->ReadRefAs<CCommand>();
  CCommand* c = in->ReadRefAs<CCommand>();
  ASSERT_TRUE(a && c);
  EXPECT_TRUE(in->IsOk());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->m_pTarget, a);
  EXPECT_EQ(c->m_pTarget, a);
  EXPECT_EQ(a->m_nType, 7);
  EXPECT_EQ(a->m_nValues[1], 300);
  EXPECT_EQ(a->m_nValues[2], 400);
  EXPECT_EQ(a->m_nParam, -5);
  // Orders made by the reader must come from the same pool as those made with new, as they are
  // freed the same way.
  EXPECT_TRUE(GetCommandPool().Owns(a));
  // Counted as read: its own target, the other order's target and the
  // reader's reference until it closes.
  EXPECT_EQ(a->GetRefCount(), self->GetRefCount());
  // On the writing side the 3 is made up differently: creation, its own target and the target of
  // other.
  EXPECT_EQ(a->GetRefCount(), 3);
  EXPECT_EQ(c->GetRefCount(), 1);

  // Break the cycles; closing the reader frees c, whose count was its own.
  for (CCommand* order : {self, other, a, c}) order->m_pTarget = nullptr;
  a->AddRef();
  in.reset();
  // Clearing m_pTarget directly gives back no references, so a still counts 3: 3 + 1 from AddRef,
  // less the reader's 1. The extra reference keeps the count above zero when the reader closes.
  EXPECT_EQ(a->GetRefCount(), 3);
  // Stale counts remain from the cleared targets, so Release would not reach zero here and the
  // orders are deleted outright.
  delete self;
  delete other;
  delete a;
}

TEST(ObjectFactoryTest, CopiedOrdersCountTheirTarget) {
  CCommand* target = new CCommand(1);
  CCommand* order = new CCommand(2);
  order->SetTarget(target);
  EXPECT_EQ(target->GetRefCount(), 2);
  CCommand* copy = new CCommand(*order);
  EXPECT_EQ(copy->GetRefCount(), 1);
  EXPECT_EQ(copy->m_pTarget, target);
  // The copy takes its own reference to the target: 1 from creation, 1 from order, 1 from copy. A
  // plain member copy would leave 2, and the two releases below would then free the target too
  // early.
  EXPECT_EQ(target->GetRefCount(), 3);
  copy->Release();
  order->Release();
  EXPECT_EQ(target->GetRefCount(), 1);
  target->Release();
}

TEST(ObjectFactoryTest, EngineRegisteredClassesStillLoad) {
  // A class the engine's own list knows (as the script modules register).
  struct Node : CSerializable {
    uint32_t GetClassID() const override { return 0x7E57; }
  };
  ASSERT_EQ(RegisterObjectClass(0x7E57, [] { return static_cast<CSerializable*>(new Node); }), 1);
  CSerializable* object = CreateObjectByClassID(0x7E57);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetClassID(), 0x7E57u);
  delete object;
  // The registration is global to the process, so it is withdrawn before other tests run.
  UnregisterObjectClass(0x7E57);
}
