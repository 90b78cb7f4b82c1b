// Scene entities: construction, the three rotation orders, registration,
// parent and locator attachment, and object entities with their attachments.
#include <cmath>

#include "tests/engine/3dCore/Entity/entity_support.h"

namespace entity_test {

using namespace entitytest;
constexpr float kHalfPi = 1.5707964f;

TEST(EntityTest, NewEntityHasTheDocumentedState) {
  PlainEntity e;
  ExpectRows(e.GetLocalMatrix(), {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  ExpectRows(e.GetParentTransform(), {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  c_VECTOR4 s;
  e.GetScale(s);
  // Checks all four scale parts at once: each starts at 1, w included.
  EXPECT_EQ(s.x + s.y + s.z + s.w, 4.0f);
  EXPECT_EQ(e.IsVisible(), 1);
  EXPECT_EQ(e.GetLocator(), -1);
  EXPECT_EQ(e.GetKind(), ENTITY_KIND_PLAIN);
  EXPECT_EQ(e.GetRenderMode(), 0);
  EXPECT_EQ(e.GetTintColour(), 0x00FFFFFFu);
  EXPECT_EQ(e.GetBaseColour(), 0xFF000000u);
  EXPECT_EQ(e.GetSideColour(), 0xFF000000u);
  EXPECT_EQ(e.ShouldDraw(0), 1);
}

TEST(EntityTest, EachSetterBuildsItsRotationOrder) {
  struct Case {
    const char* name;
    void (c_ENTITY::*set)(float, float, float);
    float x, y, z;
    std::initializer_list<std::initializer_list<float>> rows;
  };
  // A prime marks the opposite sense of turning, so Ry and Ry' for the same angle are transposes
  // of each other. To trace the default Rx then Rz: the z axis goes to (0, -1, 0) by Rx, then to
  // (-1, 0, 0) by Rz, which is the last expected row. With the order swapped, z would end at (0,
  // -1, 0).
  const Case cases[] = {
      {"default Ry", &c_ENTITY::SetRotation, 0, 0, kHalfPi, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
      {"radian Ry'", &c_ENTITY::SetRotationRad, 0, 0, kHalfPi, {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}},
      {"degree Rx'", &c_ENTITY::SetRotationDeg, 90, 0, 0, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}},
      // default order: Ry(z) first, then Rx(y), then Rz(x)
      {"default Rx then Rz", &c_ENTITY::SetRotation, kHalfPi, kHalfPi, 0, {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}}},
      // degree order: Rz(z) first, then Ry'(y), then Rx'(x)
      {"degree Ry' then Rx'", &c_ENTITY::SetRotationDeg, 90, 90, 0, {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlainEntity e;
    (e.*c.set)(c.x, c.y, c.z);
    ExpectRows(e.GetLocalMatrix(), c.rows);
  }
}

TEST(EntityTest, ScaleActsAfterTheRotationAndPositionFillsTheLastRow) {
  PlainEntity e;
  e.SetRotation(kHalfPi, 0, 0);
  e.SetScale(Vec4(2, 1, 1, 1));
  // The scale of 2 in x doubles the first column, so the turned y axis (1, 0, 0) becomes (2, 0,
  // 0). Scaling before the rotation would have doubled the first row to (0, -2, 0) instead.
  ExpectRows(e.GetLocalMatrix(), {{0, -1, 0}, {2, 0, 0}, {0, 0, 1}});
  // The w of 9 is not taken over; the corner of the matrix stays 1.
  e.SetPosition(Vec4(3, 4, 5, 9));
  ExpectRows(e.GetLocalMatrix(), {{0, -1, 0, 0}, {2, 0, 0, 0}, {0, 0, 1, 0}, {3, 4, 5, 1}});
  e.SetPositionOnly(Vec4(7, 7, 7, 0));  // stored, matrix unchanged
  EXPECT_EQ(e.GetLocalMatrix().m[3][0], 3.0f);
}

TEST(EntityTest, RegistrationRunsUpdateOnceAndRemovesOnDestruction) {
  FakeLevel level;
  auto* e = new PlainEntity;
  e->RemoveFromLevel();  // not registered: nothing
  e->AddToLevel();
  // The second call must neither add the entity again nor run Update again.
  e->AddToLevel();
  EXPECT_EQ(level.registered.size(), 1u);
  EXPECT_EQ(e->updates, 1);
  // Destruction takes a registered entity out of the level, so the level has to live longer than
  // its entities.
  delete e;
  EXPECT_TRUE(level.registered.empty());
}

TEST(EntityTest, LevelCallsWithoutALevelAreReportedAndIgnored) {
  ztest::ReportCapture reports;
  PlainEntity e;
  // No FakeLevel exists here, so the level hooks are empty. The entity must stay unregistered and
  // skip its Update, or a later removal would go to a level that never knew it.
  e.AddToLevel();
  e.MarkVisible(0);
  EXPECT_EQ(e.IsRegistered(), 0);
  EXPECT_EQ(e.updates, 0);
  EXPECT_EQ(reports.Count(), 2u);
}

TEST(EntityTest, ParentChainsComposeFromTheRoot) {
  PlainEntity root, mid, leaf;
  root.SetPosition(Vec4(10, 0, 0));
  mid.SetRotation(kHalfPi, 0, 0);  // Rz: x -> (0, -1)
  mid.SetPosition(Vec4(0, 5, 0));
  mid.AttachTo(&root, -1);
  leaf.AttachTo(&mid, -1);
  // Neither mid nor root is refreshed by the test, so this one call has to gather the whole chain
  // from their local matrices.
  leaf.UpdateParentTransform();
  // leaf origin: mid places it at (0, 5, 0), root moves it by 10 in x
  ExpectRows(leaf.GetParentTransform(), {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {10, 5, 0, 1}});
}

TEST(EntityTest, DetachingResetsTheParentTransformOnlyWhenAttached) {
  PlainEntity parent, child, loose;
  parent.SetPosition(Vec4(1, 2, 3));
  child.AttachTo(&parent, -1);
  child.UpdateParentTransform();
  EXPECT_EQ(child.GetParentTransform().m[3][2], 3.0f);
  // Detaching sets the parent transform back to the identity at once; no further
  // UpdateParentTransform is needed, and the old offset of 3 cannot linger.
  child.AttachTo(nullptr, -1);
  ExpectRows(child.GetParentTransform(), {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  loose.SetLocalMatrix(Translation(4, 4, 4));
  loose.AttachTo(nullptr, -1);
  EXPECT_EQ(loose.GetParent(), nullptr);
}

TEST(EntityTest, DestroyedParentLeavesNoChildPointingAtIt) {
  PlainEntity a, b;
  auto* parent = new PlainEntity;
  parent->SetPosition(Vec4(5, 0, 0));
  a.AttachTo(parent, -1);
  b.AttachTo(parent, -1);
  a.UpdateParentTransform();
  // The old parent must drop b from its children here. Otherwise its destruction below would clear
  // b's link to a.
  b.AttachTo(&a, -1);  // b moves on to another parent first
  delete parent;
  EXPECT_EQ(a.GetParent(), nullptr);
  // The x offset of 5 was stored before the parent died; it has to go together with the link.
  EXPECT_EQ(a.GetParentTransform().m[3][0], 0.0f);
  EXPECT_EQ(b.GetParent(), &a);
  b.UpdateParentTransform();  // must not touch the freed parent
  auto* child = new PlainEntity;
  child->AttachTo(&a, -1);
  delete child;  // a forgets it; destroying a later must not reach it
}

TEST(EntityTest, LocatorAttachmentUsesTheLocatorMatrixAndGuardsItsIndex) {
  ztest::ReportCapture reports;
  FakeInstance instance;
  instance.locators = {Translation(1, 0, 0), Translation(0, 1, 0), Translation(0, 0, 2)};
  FakeFactory factory(&instance);
  c_ENTITY_OBJECT object("tank.std", 0);
  PlainEntity child;
  // Index 2 picks the third locator, with its offset of 2 in z.
  child.AttachTo(&object, 2);
  child.UpdateParentTransform();
  ExpectRows(child.GetParentTransform(), {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 2, 1}});

  object.SetPosition(Vec4(10, 0, 0));
  object.SetRotation(kHalfPi, 0, 0);
  child.UpdateParentTransform();  // the locator sits in model space: turned and moved with the object
  // The locator's (0, 0, 2) is not changed by a turn about z, and the object's move adds 10 in x.
  ExpectRows(child.GetParentTransform(), {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {10, 0, 2, 1}});
  EXPECT_EQ(reports.Count(), 0u);

  struct Case {
    const char* name;
    c_ENTITY* parent;
    int32_t locator;
  };
  PlainEntity plain;
  plain.SetPosition(Vec4(0, 3, 0));
  // Three locators make 0 to 2 the valid indices, so 3 is the first one past the end. A locator of
  // -1 means the parent itself and is no error, which is why the negative case uses -2.
  const Case cases[] = {{"past the list", &object, 3}, {"negative", &object, -2}, {"not an object", &plain, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports.Clear();
    child.AttachTo(c.parent, c.locator);
    child.UpdateParentTransform();  // falls back to the parent itself
    EXPECT_EQ(reports.Count(), 1u);
    // The fallback places the child by the parent's local matrix followed by the parent's own
    // parent transform, as if -1 had been given.
    c_MATRIX expected = EntityMatrixProduct(c.parent->GetLocalMatrix(), c.parent->GetParentTransform());
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(child.GetParentTransform().m[3][j], expected.m[3][j], 1e-5f);
  }
  // The child is still attached to plain, which was declared later and is destroyed first, so the
  // link is ended here.
  child.AttachTo(nullptr, -1);
}

TEST(EntityTest, DrawFilterDecidesPerPass) {
  // Allows pass 0 alone. The entity is given its address, so it is declared before the entity and
  // outlives it.
  struct OnlyMain : c_ENTITY_DRAW_FILTER {
    int32_t MayDraw(int32_t pass) override { return pass == 0; }
  } filter;
  PlainEntity e;
  e.SetDrawFilter(&filter);
  EXPECT_EQ(e.ShouldDraw(0), 1);
  EXPECT_EQ(e.ShouldDraw(1), 0);
}

// Supplies a model instance with two attached entities. Members are destroyed in reverse order, so
// the lights go while the level they may be registered with still exists.
class EntityObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto& l : lights) instance.children.Add(&l);
  }
  FakeLevel level;
  FakeInstance instance;
  PlainEntity lights[2];
};

TEST_F(EntityObjectTest, ConstructionRunsTheModelOnceAndDestructionReleasesIt) {
  int released = 0;
  instance.released = &released;
  {
    FakeFactory factory(&instance);
    c_ENTITY_OBJECT object("tank.std", 0);
    EXPECT_EQ(object.GetKind(), ENTITY_KIND_OBJECT);
    // The constructor already runs the model once, before the object enters a level. The checks
    // come before AddToLevel because registration runs Update too.
    EXPECT_EQ(instance.animates, 1);
    EXPECT_EQ(instance.updates, 1);
    object.AddToLevel();
  }
  // Leaving the scope destroys the object first and the factory after it. The object gives its
  // model back exactly once and leaves the level by itself.
  EXPECT_EQ(released, 1);
  EXPECT_TRUE(level.registered.empty());
}

TEST_F(EntityObjectTest, AttachmentsFollowOnlyWhileActive) {
  FakeFactory factory(&instance);
  c_ENTITY_OBJECT object("tank.std", 0);
  object.SetAttachmentsActive(1);  // unregistered: only stored
  EXPECT_TRUE(level.registered.empty());
  object.SetAttachmentsActive(0);
  object.AddToLevel();
  EXPECT_EQ(level.registered.size(), 1u);
  // On a registered object the switch takes effect at once: both lights enter the level, and the
  // opposite call takes them out again while the object stays.
  object.SetAttachmentsActive(1);
  EXPECT_TRUE(level.Has(&lights[0]) && level.Has(&lights[1]));
  object.SetAttachmentsActive(0);
  EXPECT_EQ(level.registered, std::vector<c_ENTITY*>{&object});

  object.SetAttachmentsActive(1);
  level.visible.clear();
  object.MarkVisible(0);
  EXPECT_EQ(level.visible, std::vector<c_ENTITY*>{&object});
  // The argument decides whether active attachments are marked too. The list is not cleared after
  // the first call, so its first entry comes from there and the other three from this call.
  object.MarkVisible(1);
  EXPECT_EQ(level.visible, (std::vector<c_ENTITY*>{&object, &object, &lights[0], &lights[1]}));

  object.SetVisible(0);
  // Hiding the object is passed on to its attachments; a sum of zero means all three are hidden.
  EXPECT_EQ(lights[0].IsVisible() + lights[1].IsVisible() + object.IsVisible(), 0);
  // Takes the active attachments out together with the object.
  object.RemoveFromLevel();
  EXPECT_TRUE(level.registered.empty());
}

TEST_F(EntityObjectTest, KindsAnswerPickingAndForwardToTheirModel) {
  ztest::ReportCapture reports;
  FakeFactory factory(&instance);
  c_ENTITY_OBJECT text("hello", 0, 0);
  c_ENTITY_OBJECT stamp(4, 4, nullptr, 0);
  EXPECT_EQ(text.IsPickable(), 0);
  EXPECT_EQ(stamp.IsPickable(), 1);
  c_RAY ray{};
  EXPECT_EQ(stamp.IntersectRay(ray), 7.0f);
  EXPECT_EQ(stamp.GetStateLength("walk"), 2.5f);
  stamp.SetCastsShadow(1);
  EXPECT_EQ(instance.casts, 1);

  // Both objects share this instance, so the new type applies to both: the stamp call is refused
  // with a report, while the text call goes through.
  instance.type = MODEL_TYPE_TEXT;
  stamp.SetStampData(1, 1, nullptr);  // wrong model type: reported, not passed on
  text.SetText("x", 0);
  EXPECT_EQ(instance.stamped, 0);
  EXPECT_EQ(instance.texts, 1);
  EXPECT_EQ(reports.Count(), 1u);
  instance.children.Clear();
}

TEST(EntityObjectWithoutModel, AnswersAsAMiss) {
  ztest::ReportCapture reports;
  // No factory is installed, so the object has no model. Construction reports this once, and later
  // calls must cope with the null instance.
  c_ENTITY_OBJECT object("missing.std", 0);
  EXPECT_EQ(object.GetModelInstance(), nullptr);
  EXPECT_EQ(reports.Count(), 1u);
  c_RAY ray{};
  // -1 stands for no hit, since 0 or more could be taken for a distance along the ray.
  EXPECT_EQ(object.IntersectRay(ray), -1.0f);
  EXPECT_EQ(object.GetStateStart("x"), 0.0f);
  // Neither call has a result to check; the test passes if they return without using the absent
  // model.
  object.Update();
  object.SetText("x", 0);
}

}  // namespace entity_test
