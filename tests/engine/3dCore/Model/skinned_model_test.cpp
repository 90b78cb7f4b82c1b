// Skinned and key-framed models: blending, the palette, GPU against CPU
// skinning, per-frame boxes, sharing, and meshes riding on bones.
#include <cmath>
#include <cstring>
#include <memory>

#include "tests/engine/3dCore/Model/model_support.h"

namespace skinned_model_test {

using namespace modeltest;

TEST(ModelSkinBlend, WeightsMixTheBoneMatrices) {
  const c_MATRIX bones[2] = {ModelTranslation(4, 0, 0), Identity()};
  SkinInfluence r;
  r.count = 2;
  r.bones[0] = 0;
  r.bones[1] = 1;
  r.weights[0] = 0.25f;
  r.weights[1] = 0.75f;
  c_VECTOR4 p;
  // A quarter of the 4 unit shift moves x from 1 to 2, while the identity bone adds nothing.
  // Influence counts of 0 and 5 fall outside the usable range and leave the point where it was.
  SkinBlendMatrix(r, bones, 2).TransformPoint(Vec4(1, 2, 3), p);
  ExpectNear(p, 2, 2, 3);
  for (int32_t count : {0, 5}) {
    r.count = count;
    SkinBlendMatrix(r, bones, 2).TransformPoint(Vec4(1, 2, 3), p);
    ExpectNear(p, 1, 2, 3);
  }
}

class SkinTest : public ModelTest {
 protected:
  // The arm's files in the temporary folder, with GPU or CPU skinning.
  std::string WriteArm(const std::string& name, bool hardware, int32_t frames = 30) {
    // The model names its key file without a folder, so both files are written side by side. The
    // checks are EXPECT and not ASSERT because a fatal check cannot leave a function that returns
    // a value.
    EXPECT_EQ(WriteKeyFile(PathOf(name + ".key").c_str(), MakeArmKeys(frames)), 1);
    const std::string keys = name + ".key";
    SkinModelDesc desc = MakeArmSkin(keys.c_str(), hardware);
    const std::string path = PathOf(name + ".skn");
    EXPECT_EQ(WriteSkinModel(path.c_str(), desc), 1);
    return path;
  }
  // There is no null check, so tests assert the model instance before they call this.
  static c_SKIN* SkinOf(c_ENTITY_OBJECT& e) {
    return static_cast<c_SKIN*>(static_cast<c_GEOM_INSTANCE*>(e.GetModelInstance())->m_model);
  }
};

// Positions of the GPU vertices as the skinning shader places them: the
// fourth weight is one minus the others, byte s selects palette row s.
std::vector<c_VECTOR4> ShaderPositions(const c_RAWMESH& mesh, const c_MATRIX* palette) {
  std::vector<c_VECTOR4> out;
  const std::vector<uint8_t>& bytes = mesh.GetVertexBytes();
  // Steps over whole vertices only; a tail shorter than one stride is not read.
  for (size_t at = 0; at + static_cast<size_t>(mesh.GetStride()) <= bytes.size(); at += static_cast<size_t>(mesh.GetStride())) {
    float f[7];
    std::memcpy(f, bytes.data() + at, sizeof(f));
    // Position takes 12 bytes and the blend floats 16, so the normal starts at 28 and the bone
    // bytes at 40.
    const uint8_t* index = bytes.data() + at + 28 + 12;  // after the normal
    const float w[4] = {f[3], f[4], f[5], 1.0f - f[3] - f[4] - f[5]};
    // The bone bytes are stored in reverse: the last byte belongs to the first weight. Reading
    // them in plain order would pair weights with the wrong bones.
    const uint8_t slot[4] = {index[3], index[2], index[1], index[0]};
    c_VECTOR4 sum = Vec4(0, 0, 0);
    for (int i = 0; i < 4; ++i) {
      // A zero weight is skipped before its slot is looked up, so an unused byte cannot pick a
      // matrix.
      if (w[i] == 0.0f) continue;
      c_MATRIX bone;
      // The palette holds its matrices transposed, so each one is turned back before
      // TransformPoint applies it to the point.
      palette[slot[i]].Transpose(bone);
      c_VECTOR4 p;
      bone.TransformPoint(Vec4(f[0], f[1], f[2]), p);
      sum = Vec4(sum.x + w[i] * p.x, sum.y + w[i] * p.y, sum.z + w[i] * p.z);
    }
    out.push_back(sum);
  }
  return out;
}

TEST_F(SkinTest, GpuAndCpuSkinningPlaceTheVerticesAlike) {
  c_ENTITY_OBJECT gpu(WriteArm("armhw", true).c_str(), 0), cpu(WriteArm("armsw", false).c_str(), 0);
  ASSERT_TRUE(gpu.GetModelInstance() && cpu.GetModelInstance());
  EXPECT_TRUE(SkinOf(gpu)->GetSharedMeshes()[0]->IsHardware());
  EXPECT_TRUE(SkinOf(gpu)->GetSharedMeshes()[0]->Positions.empty());  // processor copies freed
  EXPECT_FALSE(SkinOf(cpu)->GetSharedMeshes()[0]->IsHardware());
  EXPECT_TRUE(d3dtest::Contains(
      d3dtest::Warnings(),
      "WARNING::Software skin used couse there is no shader function for HWSkin (update your *.efx files !)."));
  for (float time : {0.0f, 15.0f, 25.0f}) {
    for (c_ENTITY_OBJECT* e : {&gpu, &cpu}) {
      e->SetAnimationTime(time);
      e->Animate();
      e->Update();
      // Both entities go through the same four steps at the same time value. The palette and the
      // processor-written vertices are read only after PrepareDraw, when they belong to this time.
      static_cast<c_GEOM_INSTANCE*>(e->GetModelInstance())->PrepareDraw(Identity());
    }
    auto* hw = static_cast<c_SKINED_MESH_HW*>(SkinOf(gpu)->GetDrawables()[0]);
    ASSERT_EQ(hw->GetBonePaletteSize(), 3);
    // The GPU source vertices are in the rest pose, and the helper applies the palette to them.
    // The processor mesh already holds moved vertices, so its positions are taken straight from
    // the first 12 bytes.
    const std::vector<c_VECTOR4> fromShader = ShaderPositions(*hw->GetSource(), hw->GetBonePalette());
    const auto* sw = static_cast<c_RAWMESH*>(SkinOf(cpu)->GetDrawables()[0]);
    const std::vector<uint8_t>& bytes = sw->GetVertexBytes();
    ASSERT_EQ(fromShader.size(), 48u);
    for (size_t v = 0; v < fromShader.size(); ++v) {
      float p[3];
      std::memcpy(p, bytes.data() + v * static_cast<size_t>(sw->GetStride()), sizeof(p));
      ExpectNear(fromShader[v], p[0], p[1], p[2], 1e-4f);
    }
    // The top face follows the lower bone: bent a quarter at 25, an eighth at 15.
    if (time == 25.0f) {
      // At 25 the forearm has made a quarter turn about the elbow at z = 2. A corner 2 above the
      // elbow and 0.5 to the side swings to 2 along y and 0.5 above or below elbow height. The
      // absolute values leave the direction of the turn open.
      EXPECT_NEAR(std::fabs(fromShader[40].y), 2.0f, 1e-3f);
      EXPECT_NEAR(std::fabs(fromShader[40].z - 2.0f), 0.5f, 1e-3f);
    }
  }
  // The hand locator rides on the lower bone (skinned locators skip the pivot).
  const c_MATRIX& hand = static_cast<c_GEOM_INSTANCE*>(gpu.GetModelInstance())->GetLocatorMatrix(0);
  // The distance from the elbow at y = 0, z = 2 stays 2. With z also 2, the whole length has to
  // lie along y.
  EXPECT_NEAR(std::hypot(hand.m[3][1], hand.m[3][2] - 2.0f), 2.0f, 1e-4f);
  EXPECT_NEAR(hand.m[3][2], 2.0f, 1e-4f);  // a quarter turn lays it flat at the elbow's height
}

TEST_F(SkinTest, OneFileGivesOneSkinPerInstanceOverSharedData) {
  const std::string path = WriteArm("shared", true);
  // Held by pointer so that the first entity can be destroyed in mid-test while the second still
  // uses the shared data.
  auto a = std::make_unique<c_ENTITY_OBJECT>(path.c_str(), 0);
  c_ENTITY_OBJECT b(path.c_str(), 0);
  ASSERT_TRUE(a->GetModelInstance() && b.GetModelInstance());
  EXPECT_NE(SkinOf(*a), SkinOf(b));
  EXPECT_EQ(SkinOf(*a)->m_refCount, 1);
  // Each instance has its own c_SKIN with a count of 1, while both point to one data block with a
  // count of 2. The key file is loaded once and also counted twice. Destroying a must lower the
  // data count to 1 and leave b working.
  EXPECT_EQ(SkinOf(*a)->GetData(), SkinOf(b)->GetData());
  EXPECT_EQ(SkinOf(b)->GetData()->RefCount, 2);
  EXPECT_EQ(c_OBJECT_MANAGER::KeyFiles().size(), 1u);
  EXPECT_EQ(c_OBJECT_MANAGER::KeyFiles()[0]->RefCount, 2);
  a.reset();
  EXPECT_EQ(SkinOf(b)->GetData()->RefCount, 1);
  // No frame-state file: the whole key run.
  EXPECT_FLOAT_EQ(b.GetStateLength("bend"), 30.0f);
  EXPECT_FLOAT_EQ(b.GetStateStart("bend"), 0.0f);
  b.SetAnimationTime(12);
  b.Update();
  c_RAY ray;
  // The arm stands around the z axis, so a ray down that axis hits it, while one at x = 40 passes
  // it and gives -1.
  ray.Set(Vec4(0, 0, 50), Vec4(0, 0, -1));
  EXPECT_GE(b.IntersectRay(ray), 0.0f);
  ray.Set(Vec4(40, 0, 50), Vec4(0, 0, -1));
  EXPECT_FLOAT_EQ(b.IntersectRay(ray), -1.0f);
}

TEST_F(SkinTest, PerFrameBoxesRepeatWhileTheBonesRest) {
  const std::string path = WriteArm("boxes", false);
  c_ENTITY_OBJECT e(path.c_str(), 1);
  ASSERT_TRUE(e.GetModelInstance());
  const c_SKINED_MESH* mesh = SkinOf(e)->GetSharedMeshes()[0];
  // There is one box per key frame. The bones rest over frames 0 to 9, so those boxes are compared
  // byte for byte, and frame 10 is the first whose box shows the bend.
  ASSERT_EQ(mesh->FrameBoxes.size(), 30u);
  for (int f = 1; f < 10; ++f) EXPECT_EQ(std::memcmp(&mesh->FrameBoxes[f], &mesh->FrameBoxes[0], sizeof(c_AABB)), 0);
  const c_AABB& bent = mesh->FrameBoxes[10];
  EXPECT_GT(std::max(-bent.min.y, bent.max.y), 1.0f);  // the bend reaches out along y
  // Frame numbers outside the run are accepted: -40 over 30 boxes gives the same box as frame 10,
  // so callers need not bring a frame into range first.
  const c_AABB wrapped = mesh->GetFrameBox(-40);
  EXPECT_EQ(std::memcmp(&wrapped, &mesh->FrameBoxes[10], sizeof(c_AABB)), 0);
}

TEST_F(SkinTest, PaletteTablesMapBonesToSlots) {
  ASSERT_EQ(WriteKeyFile(PathOf("pal.key").c_str(), MakeArmKeys(30)), 1);
  SkinModelDesc desc = MakeArmSkin("pal.key", true);
  desc.objects[0].bones = {"upper", "lower", "b2", "lower", "b4", "upper", "b6", "upper"};
  SkinMeshDesc& mesh = desc.objects[0].meshes[0];
  // The table lists bone numbers, and a bone's place in it is its mapped number: bone 3 sits at
  // place 1. Slot 0 of the palette is the identity, so that bone uses slot 1 + 1 = 2. Two table
  // entries and the identity make a palette of 3, although the object names eight bones.
  mesh.paletteTable = {7, 3};
  for (SkinInfluence& r : mesh.influences) {
    r.count = 2;
    r.bones[0] = 3;
    // Each vertex gets one bone that is in the table and one that is not, so both outcomes show in
    // the first vertex.
    r.bones[1] = 5;
    r.weights[0] = 0.5f;
    r.weights[1] = 0.5f;
  }
  ASSERT_EQ(WriteSkinModel(PathOf("pal.skn").c_str(), desc), 1);
  c_ENTITY_OBJECT e(PathOf("pal.skn").c_str(), 0);
  ASSERT_TRUE(e.GetModelInstance());
  EXPECT_EQ(CountError("Bone [b2] not found !"), 1);
  EXPECT_TRUE(HasError("<assertion>"));  // bone 5 is not in the table
  const c_SKINED_MESH* m = SkinOf(e)->GetSharedMeshes()[0];
  EXPECT_EQ(m->MapBone(3), 1);
  // Byte 15 belongs to the first influence and byte 14 to the second, the same reverse order that
  // ShaderPositions reads.
  EXPECT_EQ(m->BlendData[15], 2);  // slot 1 + 1
  EXPECT_EQ(m->BlendData[14], 0);  // absent bone: the identity slot
  EXPECT_EQ(static_cast<c_SKINED_MESH_HW*>(SkinOf(e)->GetDrawables()[0])->GetBonePaletteSize(), 3);
}

TEST_F(SkinTest, MoreBonesThanThePaletteHoldsAreRefusedOnce) {
  ASSERT_EQ(WriteKeyFile(PathOf("many.key").c_str(), MakeArmKeys(30)), 1);
  SkinModelDesc desc = MakeArmSkin("many.key", true);
  // Repeated names do not help: all 20 entries count towards the limit of 16.
  desc.objects[0].bones.assign(20, "upper");
  ASSERT_EQ(WriteSkinModel(PathOf("many.skn").c_str(), desc), 1);
  c_ENTITY_OBJECT e(PathOf("many.skn").c_str(), 0);
  EXPECT_EQ(e.GetModelInstance(), nullptr);
  EXPECT_EQ(CountError("Model have more than 16 active bones (20) !"), 1);
  // A refused load leaves nothing behind: neither the skin data nor the key file stays registered
  // with the manager.
  EXPECT_TRUE(c_OBJECT_MANAGER::SkinData().empty());
  EXPECT_TRUE(c_OBJECT_MANAGER::KeyFiles().empty());
}

// The one-pass write into the vertex bytes keeps the arithmetic of the
// matrix helpers and gives the bytes and box the general refill gives.
TEST_F(SkinTest, OnePassSkinningWritesWhatTheGeneralRefillWrites) {
  c_ENTITY_OBJECT e(WriteArm("arm1", false).c_str(), 0);
  ASSERT_TRUE(e.GetModelInstance());
  c_SKINED_MESH* m = SkinOf(e)->GetSharedMeshes()[0];
  auto* sw = static_cast<c_RAWMESH*>(SkinOf(e)->GetDrawables()[0]);
  ASSERT_FALSE(m->Normals.empty());
  for (float time : {0.0f, 15.0f, 25.0f}) {
    e.SetAnimationTime(time);
    e.Animate();
    e.Update();
    static_cast<c_GEOM_INSTANCE*>(e.GetModelInstance())->PrepareDraw(Identity());
    // A copy, because RefillMoving below writes into the same mesh and would otherwise change both
    // sides of the comparison.
    const std::vector<uint8_t> onePass = sw->GetVertexBytes();
    const c_AABB box = sw->m_box;
    const auto stride = static_cast<size_t>(sw->GetStride());
    ASSERT_EQ(onePass.size(), 48u * stride);
    // The box starts inside out, with min at 1e8 and max at -1e8, so the first vertex sets both
    // ends.
    c_AABB expectBox{{1e8f, 1e8f, 1e8f, 1e8f}, {-1e8f, -1e8f, -1e8f, -1e8f}};
    for (size_t v = 0; v < 48; ++v) {
      // The expected values are computed from the rest pose with the general helpers, one vertex
      // at a time, using the same bone matrices.
      const c_MATRIX s = SkinBlendMatrix(m->Influences[v], m->BoneMatrices.data(),
                                         static_cast<int32_t>(m->BoneMatrices.size()));
      c_VECTOR4 p, n;
      s.TransformPoint(m->Positions[v], p);
      s.TransformDirection(m->Normals[v], n);
      ModelGrowBox(expectBox, c_AABB{p, p});
      // Compared bit by bit, with no tolerance. Regrouping the sums in the one-pass code could
      // change the last digit and fail here, even if the picture looked the same. The box is held
      // to the same standard.
      EXPECT_EQ(std::memcmp(onePass.data() + v * stride, &p.x, 12), 0) << "position " << v;
      EXPECT_EQ(std::memcmp(onePass.data() + v * stride + 12, &n.x, 12), 0) << "normal " << v;
    }
    EXPECT_EQ(std::memcmp(&box, &expectBox, sizeof(box)), 0);
    MeshArrays a;
    a.positions = m->SkinnedPositions.data();
    a.normals = m->SkinnedNormals.data();
    a.colors = m->Colors.empty() ? nullptr : m->Colors.data();
    // A channel the mesh does not have is passed as null, not as a pointer into an empty vector.
    for (int c = 0; c < 4; ++c) a.tex[c] = m->Uv[c].empty() ? nullptr : m->Uv[c].data();
    sw->RefillMoving(a, 0, &box);
    EXPECT_EQ(sw->GetVertexBytes(), onePass);
  }
}

TEST_F(SkinTest, ProcessorSkinningTurnsTangentsAndNegatesOnlyTheTangentChannel) {
  ASSERT_EQ(WriteKeyFile(PathOf("tan.key").c_str(), MakeArmKeys(30)), 1);
  SkinModelDesc desc = MakeArmSkin("tan.key", false);
  StandInMaterialDesc& material = desc.materials[0];
  // Channels 1 and 2 are widened to three floats so that each can hold a direction. Both start as
  // (0, 1, 0), so any difference between them afterwards comes from their roles as tangent and
  // binormal.
  material.texSizes[1] = 3;
  material.texSizes[2] = 3;
  material.tangentChannel = 1;
  material.binormalChannel = 2;
  MeshDesc& mesh = desc.objects[0].meshes[0].mesh;
  mesh.uv1.assign(mesh.positions.size(), Vec4(0, 1, 0));
  mesh.uv2.assign(mesh.positions.size(), Vec4(0, 1, 0));
  ASSERT_EQ(WriteSkinModel(PathOf("tan.skn").c_str(), desc), 1);
  c_ENTITY_OBJECT e(PathOf("tan.skn").c_str(), 0);
  ASSERT_TRUE(e.GetModelInstance());
  e.SetAnimationTime(25);  // the forearm a quarter turn about x
  e.Update();
  static_cast<c_GEOM_INSTANCE*>(e.GetModelInstance())->PrepareDraw(Identity());
  const c_SKINED_MESH* m = SkinOf(e)->GetSharedMeshes()[0];
  ASSERT_EQ(m->SkinnedUv[1].size(), 48u);
  ASSERT_EQ(m->SkinnedUv[2].size(), 48u);
  ExpectNear(m->SkinnedUv[1][0], 0, -1, 0);  // upper arm: unturned, negated
  ExpectNear(m->SkinnedUv[2][0], 0, 1, 0);
  // Vertex 0 sits on the resting upper arm and vertex 40 on the forearm. The binormal at 40 goes
  // from y to z by the quarter turn alone, with either sign allowed.
  const c_VECTOR4& turned = m->SkinnedUv[2][40];  // forearm: y turned onto z
  EXPECT_NEAR(std::fabs(turned.z), 1.0f, 1e-5f);
  // The tangent must stay the exact opposite of the binormal after the turn, so the sign change
  // comes on top of the rotation and does not replace it.
  EXPECT_NEAR(m->SkinnedUv[1][40].z, -turned.z, 1e-5f);
}

TEST_F(SkinTest, DeviceServicesDriveTheManagerThroughALoss) {
  const std::string path = WriteArm("lost", true);
  // The fixture's manager is taken down first, so the one found below can only have come from the
  // device service.
  c_OBJECT_MANAGER::Shutdown();
  c_OBJECT_MANAGER::InstallDeviceServices();
  g_D3DServices.objectsCreate();
  ASSERT_TRUE(c_OBJECT_MANAGER::Exists());
  {
    // The entity lives in an inner scope so that it is gone before the service destroys the
    // manager it depends on.
    c_ENTITY_OBJECT e(path.c_str(), 0);
    ASSERT_TRUE(e.GetModelInstance());
    e.SetAnimationTime(12);
    e.Update();
    EXPECT_FLOAT_EQ(SkinOf(e)->GetTime(), 12.0f);
    g_D3DServices.objectsInvalidate();
    // A loss drops the drawables but keeps the skin itself, and the restore makes one drawable
    // again on the same object.
    EXPECT_TRUE(SkinOf(e)->GetDrawables().empty());
    g_D3DServices.objectsRestore();
    EXPECT_EQ(SkinOf(e)->GetDrawables().size(), 1u);
    // The skin's time is not carried through the loss: it was 12 before and is 0 after.
    EXPECT_FLOAT_EQ(SkinOf(e)->GetTime(), 0.0f);
  }
  g_D3DServices.objectsDestroy();
  EXPECT_FALSE(c_OBJECT_MANAGER::Exists());
}

class KeyframedTest : public ModelTest {
 protected:
  // Unlike SkinOf, this can return the same object for two entities, since key-framed instances
  // share their model. What differs between them is in the frame state that StateOf returns.
  static c_KEYFRAMED_OBJECT* ModelOf(c_ENTITY_OBJECT& e) {
    return static_cast<c_KEYFRAMED_OBJECT*>(static_cast<c_GEOM_INSTANCE*>(e.GetModelInstance())->m_model);
  }
  static c_FRAME_STATE* StateOf(c_ENTITY_OBJECT& e) {
    return static_cast<c_GEOM_INSTANCE*>(e.GetModelInstance())->m_frameState;
  }
};

TEST_F(KeyframedTest, InstancesShareTheModelAndEachShowsItsOwnFrame) {
  ASSERT_EQ(WriteShape("rotor", ztest::TempDir() + "/", "rotor", 0, 0, 0, 8), 1);
  const std::string path = PathOf("rotor.kfr");
  c_ENTITY_OBJECT a(path.c_str(), 0), b(path.c_str(), 0);
  ASSERT_TRUE(a.GetModelInstance() && b.GetModelInstance());
  EXPECT_EQ(ModelOf(a), ModelOf(b));
  a.SetAnimationTime(2);  // a quarter turn
  b.SetAnimationTime(0);
  a.Update();
  // b is updated last on the shared model, yet the matrix stored for a must still show a's own
  // frame.
  b.Update();
  const c_MATRIX& blade = StateOf(a)->MeshWorld[1];
  // The rotor makes one turn in 8 frames, so time 2 is a quarter turn and the blade's x axis lies
  // along y. At time 0 b's blade is unturned, with 1 in the first element.
  EXPECT_NEAR(std::fabs(blade.m[0][1]), 1.0f, 1e-5f);
  EXPECT_NEAR(StateOf(b)->MeshWorld[1].m[0][0], 1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(a.GetStateLength("spin"), 8.0f);
  // The box over all frames holds the blade at every angle.
  c_AABB box;
  ModelOf(a)->GetModelBoundingBox(box, nullptr);
  EXPECT_NEAR(box.max.x, 2.0f, 1e-4f);
  EXPECT_NEAR(box.max.y, 2.0f, 1e-3f);
  a.Animate();
  const c_MATRIX& tip = static_cast<c_GEOM_INSTANCE*>(a.GetModelInstance())->GetLocatorMatrix(0);
  // The tip keeps its distance of 2 from the hub, and with x at 0 it must lie on the y axis, as
  // the quarter turn demands.
  EXPECT_NEAR(std::hypot(tip.m[3][0], tip.m[3][1]), 2.0f, 1e-4f);
  EXPECT_NEAR(tip.m[3][0], 0.0f, 1e-4f);
  c_RAY ray;
  ray.Set(Vec4(30, 30, 30), Vec4(0, 0, 1));
  EXPECT_FLOAT_EQ(a.IntersectRay(ray), -1.0f);
}

TEST_F(KeyframedTest, MeshesWithoutTheirBoneFollowTheEntityAndBarrelsTurn) {
  ASSERT_EQ(WriteKeyFile(PathOf("gun.key").c_str(), MakeRotorKeys(8)), 1);
  KeyframedModelDesc desc = MakeRotorModel("gun.key");
  // Two separate setups in one model: mesh 0 names a bone that does not exist, and mesh 1 becomes
  // a barrel on "hub" with a pivot one unit up z.
  desc.meshes[0].bone = "missing";
  desc.meshes[1].barrel = 1;
  desc.meshes[1].mesh.barrelName = "hub";
  desc.meshes[1].mesh.pivot = ModelTranslation(0, 0, 1);
  ASSERT_EQ(WriteKeyframedModel(PathOf("gun.kfr").c_str(), desc), 1);
  c_ENTITY_OBJECT e(PathOf("gun.kfr").c_str(), 0);
  ASSERT_TRUE(e.GetModelInstance());
  EXPECT_EQ(CountError("Cannot find node reference [missing] !"), 1);
  e.SetLocalMatrix(ModelTranslation(3, 0, 0));
  e.SetAnimationTime(1);
  e.Update();
  const c_MATRIX& still = StateOf(e)->MeshWorld[0];
  EXPECT_FLOAT_EQ(still.m[3][0], 3.0f);  // placed with its entity
  EXPECT_FLOAT_EQ(still.m[0][0], 1.0f);
  c_BONE* hub = ModelOf(e)->GetBones()->FindBone("hub");
  // The product takes the bone's current matrix, then the pivot, then the entity's matrix. The
  // order counts, because the bone has turned at time 1. The barrel angle has not been set yet, so
  // it plays no part here.
  const c_MATRIX expected = ModelMul(ModelMul(hub->Current, ModelTranslation(0, 0, 1)), ModelTranslation(3, 0, 0));
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(StateOf(e)->MeshWorld[1].m[i / 4][i % 4], expected.m[i / 4][i % 4], 1e-5f) << i;
  e.SetAnimationTime(0);
  // The angle is in radians, here a quarter turn. Time 0 takes the rotor's own spin away first, so
  // what shows in the matrix is the barrel's turn alone.
  e.SetBarrelAngle(1.5707963f);
  e.Update();
  EXPECT_GT(std::fabs(StateOf(e)->MeshWorld[1].m[1][2]), 0.99f);  // y now points along z

  // A barrel whose barrel bone is missing rides on its bone, reported once.
  desc.meshes[1].mesh.barrelName = "gone";
  ASSERT_EQ(WriteKeyframedModel(PathOf("old.kfr").c_str(), desc), 1);
  c_ENTITY_OBJECT old(PathOf("old.kfr").c_str(), 0);
  ASSERT_TRUE(old.GetModelInstance());
  EXPECT_EQ(CountError("Cannot find node barrel reference [gone] !"), 1);
  // The angle of one radian has no effect without the barrel bone: the element checked below stays
  // 1, where a turn about x would give about 0.54. Updating twice shows that the report is not
  // repeated for each frame.
  old.SetBarrelAngle(1.0f);
  old.Update();
  old.Update();
  EXPECT_EQ(CountError("Object is in old format, please reexport !"), 1);
  EXPECT_NEAR(StateOf(old)->MeshWorld[1].m[1][1], 1.0f, 1e-5f);
}

}  // namespace skinned_model_test
