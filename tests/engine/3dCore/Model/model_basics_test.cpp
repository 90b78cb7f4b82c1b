// Detail-level tables, frame states, key sampling and locators.
#include <cmath>

#include "engine/3dCore/Model/bones.h"
#include "engine/3dCore/Model/frame_state.h"
#include "tests/engine/3dCore/Model/model_support.h"

namespace model_basics_test {

using namespace modeltest;

// Checks the parts of a model that need no drawing: the table of detail levels, named frame
// ranges, bone keys and the locators attached to bones. Most cases describe the data in memory,
// write it to a small file, load it and compare the result. For animation, SetTime picks a key for
// each bone and stores it as the bone's current matrix; Compute then derives a locator's matrix
// from it, so the time must be set first. Frame states are reference counted, and each Acquire
// here is paired with a Release.
TEST(ModelLodTable, SortsByLevelAndFallsBackToTheNextOrLastLevel) {
  std::vector<LodRange> table;
  for (int level : {0, 2, 1, 0}) AddLodLevel(table, level);
  SortLodTable(table);
  ASSERT_EQ(table.size(), 3u);
  // Each row holds level, count and first. The two level 0 entries merge into one range, and first
  // is the sum of the counts before it: 0, then 2, then 2 + 1 = 3.
  const int expected[3][3] = {{0, 2, 0}, {1, 1, 2}, {2, 1, 3}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(table[i].level, expected[i][0]);
    EXPECT_EQ(table[i].count, expected[i][1]);
    EXPECT_EQ(table[i].first, expected[i][2]);
  }
  std::vector<LodRange> gaps;
  for (int level : {2, 0}) AddLodLevel(gaps, level);
  SortLodTable(gaps);
  EXPECT_EQ(FindLodRange(gaps, 1).level, 2);  // middle distance draws level 2
  // Both ranges start with first at 0 and in the wrong order. Sorting also recomputes first, so
  // level 1 ends up behind the one entry of level 0.
  std::vector<LodRange> fine{{1, 1, 0}, {0, 1, 0}};
  SortLodTable(fine);
  EXPECT_EQ(FindLodRange(fine, 2).level, 1);  // shadows take the coarsest level present
  EXPECT_EQ(FindLodRange(fine, 2).first, 1);
}

TEST_F(ModelTest, FrameStatesAreSharedPerFileAndLookedUpCaseSensitively) {
  std::vector<c_FRAME_STATE_RECORD> records(3);
  const char* names[3] = {"walk", "Walk", "walk"};
  const float from[3] = {0, 10, 20};
  for (int i = 0; i < 3; ++i) {
    std::snprintf(records[i].Name, sizeof(records[i].Name), "%s", names[i]);
    records[i].From = from[i];
    records[i].To = from[i] + 5;
  }
  const std::string path = PathOf("unit.std.fstate");
  ASSERT_EQ(WriteFrameStateFile(path.c_str(), records), 1);
  c_FRAME_STATE* a = c_FRAME_STATE_MANAGER::Acquire(path.c_str());
  EXPECT_EQ(CountError("Duplicate state [walk] found in [" + path + "] !"), 1);
  // The same file spelled with a backslash and capitals must find the entry already loaded. Only
  // the path ignores case; the state names inside do not.
  c_FRAME_STATE* b = c_FRAME_STATE_MANAGER::Acquire((ztest::TempDir() + "\\UNIT.std.fstate").c_str());
  ASSERT_TRUE(a && b);
  // Each Acquire returns its own object, but both point to one shared Master that counts its
  // users.
  EXPECT_EQ(a->Master, b->Master);
  EXPECT_EQ(c_FRAME_STATE_MANAGER::EntryRefCount(a->Master), 2);
  EXPECT_EQ(a->GetRecordCount(), 3);
  EXPECT_FLOAT_EQ(a->GetStateStart("walk"), 0.0f);  // the first of two alike
  EXPECT_FLOAT_EQ(a->GetStateStart("Walk"), 10.0f);
  EXPECT_FLOAT_EQ(a->GetStateLength("walk"), 5.0f);
  // An unknown state name gives -1, which no real length can be mistaken for.
  EXPECT_FLOAT_EQ(a->GetStateLength("run"), -1.0f);
  c_FRAME_STATE_MANAGER::Release(a);
  // Releasing one user must leave the shared records alive for the other; the entry goes with the
  // last release.
  EXPECT_FLOAT_EQ(b->GetStateStart("Walk"), 10.0f);
  c_FRAME_STATE_MANAGER::Release(b);
  EXPECT_EQ(c_FRAME_STATE_MANAGER::EntryCount(), 0);

  // Unnamed entries are never shared; mesh matrices grow in order only.
  c_FRAME_STATE* u = c_FRAME_STATE_MANAGER::Acquire(nullptr);
  c_FRAME_STATE* v = c_FRAME_STATE_MANAGER::Acquire(nullptr);
  EXPECT_NE(u->Master, v->Master);
  u->SetMeshMatrix(ModelTranslation(1, 0, 0), 0);
  // Index 2 would leave a gap after index 0, so the call is refused with a report and the list
  // keeps its single matrix. An index already present, as in the next call, is overwritten.
  u->SetMeshMatrix(ModelTranslation(2, 0, 0), 2);
  EXPECT_EQ(u->MeshWorld.size(), 1u);
  EXPECT_TRUE(HasError("<assertion>"));
  u->SetMeshMatrix(ModelTranslation(2, 0, 0), 0);
  // The inverse of a move by 2 holds -2 in row 3, column 0; transposing takes it to row 0, column
  // 3.
  EXPECT_FLOAT_EQ(u->MeshNormal[0].m[0][3], -2.0f);  // transpose of the inverse
  c_FRAME_STATE_MANAGER::Release(u);
  c_FRAME_STATE_MANAGER::Release(v);
}

// The flags are BOOL keys; files that hold them as INT keys read alike.
TEST_F(ModelTest, FrameStateFlagsAreBoolKeys) {
  std::vector<c_FRAME_STATE_RECORD> records(2);
  std::snprintf(records[0].Name, sizeof(records[0].Name), "run");
  // Each record sets a different flag, so a reader that mixed up the two keys would fail the
  // checks below.
  records[0].Morphable = 1;
  records[1].Loopable = 1;
  const std::string path = PathOf("flags.std.fstate");
  ASSERT_EQ(WriteFrameStateFile(path.c_str(), records), 1);
  const std::vector<uint8_t> bytes = ztest::ReadFile(path);
  const std::string text(bytes.begin(), bytes.end());
  for (const char* key : {"FramestateMorphable", "FramestateLoopable"}) {
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    // Cuts out the single line of the key, so that a BOOL elsewhere in the file cannot satisfy the
    // check.
    const std::string line = text.substr(at, text.find('\n', at) - at);
    EXPECT_NE(line.find("BOOL"), std::string::npos) << line;
  }
  const std::string old = PathOf("old.std.fstate");
  {
    // The writer lives in its own block, so the file is closed before it is read below.
    std::unique_ptr<TexParser> w(TexParser::OpenWriteText(old.c_str()));
    const int32_t count = 2, one = 1, zero = 0;
    const float from = 0, to = 4;
    w->PutInt("NumFramestates", &count);
    for (int32_t i = 0; i < 2; ++i) {
      w->BeginBlock(i);
      w->PutFloat("FramestateFrom", &from);
      w->PutFloat("FramestateTo", &to);
      // Gives the same flags as the first file, the first record morphable and the second
      // loopable, but as INT keys.
      w->PutInt("FramestateMorphable", i == 0 ? &one : &zero);
      w->PutInt("FramestateLoopable", i == 1 ? &one : &zero);
      w->EndBlock();
    }
  }
  for (const std::string& file : {path, old}) {
    SCOPED_TRACE(file);
    c_FRAME_STATE* state = c_FRAME_STATE_MANAGER::Acquire(file.c_str());
    ASSERT_TRUE(state && state->States);
    ASSERT_EQ(state->States->size(), 2u);
    EXPECT_EQ((*state->States)[0].Morphable, 1);
    EXPECT_EQ((*state->States)[0].Loopable, 0);
    EXPECT_EQ((*state->States)[1].Morphable, 0);
    EXPECT_EQ((*state->States)[1].Loopable, 1);
    c_FRAME_STATE_MANAGER::Release(state);
  }
}

// Keys at 0, 10 and 20 of a 30-frame bone; key f moves x by f.
std::vector<KeyBoneDesc> SteppedKeys(int keyCount) {
  KeyBoneDesc bone;
  bone.name = "root";
  bone.numFrames = 30;
  for (int k = 0; k < keyCount; ++k) bone.keys.push_back(c_BONE_KEY{k * 10, ModelTranslation(k * 10.0f, 0, 0)});
  KeyBoneDesc array;
  array.name = "array";
  array.numFrames = 5;
  // The matrix array holds one matrix for each of its 5 frames, frame f moving y by f.
  array.matrixArray = true;
  for (int f = 0; f < 5; ++f) array.keys.push_back(c_BONE_KEY{f, ModelTranslation(0, f * 1.0f, 0)});
  KeyBoneDesc twin;
  twin.name = "array";
  twin.numFrames = 1;
  twin.keys.push_back(c_BONE_KEY{0, Identity()});
  // The child shares its name with the second root, so a search by name shows which one is visited
  // first.
  bone.children = {array};
  return {bone, twin};
}

TEST_F(ModelTest, BonesHoldEachKeyUntilTheNextOneAndWrapByTheirOwnFrameCount) {
  {
    const std::string path = PathOf("stepped.key");
    ASSERT_EQ(WriteKeyFile(path.c_str(), SteppedKeys(3)), 1);
    c_BONES_BASE keys(path.c_str());
    ASSERT_TRUE(keys.IsLoaded());
    c_BONE* root = keys.FindBone("root");
    c_BONE* array = keys.FindBone("array");
    ASSERT_TRUE(root && array);
    EXPECT_EQ(array, root->Children[0].get());  // pre-order: the child before the second root
    const struct {
      float time;
      float x;
    } cases[] = {{0, 0}, {9.99f, 0}, {10, 10}, {19.99f, 10}, {20, 20}, {29.99f, 20}, {30, 0}, {-15, 10}, {37.9f, 0}};
    // Times are cut to whole frames and wrapped at 30: time 30 is frame 0 again, and 37.9 becomes
    // frame 7, which still holds the key at 0. Time -15 gives frame 15, held by the key at 10.
    for (const auto& c : cases) {
      keys.SetTime(c.time);
      EXPECT_FLOAT_EQ(root->Current.m[3][0], c.x) << c.time;
    }
    keys.SetTime(7);
    EXPECT_FLOAT_EQ(array->Current.m[3][1], 2.0f);  // 7 mod 5
    EXPECT_EQ(keys.GetFrameCount(), 30);
    const c_AABB bounds = keys.GetBounds();
    // Bounds cover all keys, not the current pose: at time 7 the root is at x 0 and the array at y
    // 2, yet the box reaches 20 and 4.
    EXPECT_FLOAT_EQ(bounds.max.x, 20.0f);
    EXPECT_FLOAT_EQ(bounds.max.y, 4.0f);
  }
  EXPECT_EQ(BoneFrameOfTime(37.9f, 30), 7);
  // A negative time counts by its size: -3.2 gives frame 3, not one counted back from 30.
  EXPECT_EQ(BoneFrameOfTime(-3.2f, 30), 3);
}

TEST(ModelBoneSample, BinarySearchAgreesWithTheLinearRule) {
  c_BONE bone;
  for (int k = 0; k < 12; ++k) bone.Keys.push_back(c_BONE_KEY{k * 3, ModelTranslation(static_cast<float>(k), 0, 0)});
  for (int f = -2; f < 40; ++f) {
    // Keys lie at frames 0, 3 and so on up to 33. Frame 7 takes key 7 / 3 = 2, frames below 0 take
    // the first key, and frame 39 would give 13 but stays at the last key, 11.
    const int expected = std::clamp(f < 0 ? 0 : f / 3, 0, 11);
    EXPECT_FLOAT_EQ(bone.Sample(f).m[3][0], static_cast<float>(expected)) << f;
  }
}

TEST_F(ModelTest, LocatorsFollowTheirBoneAndBarrelsTurnAboutThePivot) {
  KeyBoneDesc bone;
  bone.name = "turret";
  bone.numFrames = 2;
  bone.pivot = Vec4(0, 1, 0);
  bone.keys = {c_BONE_KEY{0, ModelTranslation(0, 0, 1)}, c_BONE_KEY{1, ModelTranslation(5, 0, 1)}};
  const std::string keysPath = PathOf("turret.key");
  ASSERT_EQ(WriteKeyFile(keysPath.c_str(), {bone}), 1);
  c_BONES_BASE keys(keysPath.c_str());
  ASSERT_TRUE(keys.IsLoaded());

  std::vector<LocatorDesc> locators(2);
  locators[0].name = "muzzle";
  locators[0].matrix = ModelTranslation(0, 2, 1);
  locators[0].pivot = Identity();
  locators[0].bone = "turret";
  locators[0].barrel = 1;
  locators[0].barrelName = "turret";
  locators[1].name = "lost";
  locators[1].matrix = ModelTranslation(1, 1, 1);
  locators[1].pivot = ModelTranslation(0, 0, 1);
  locators[1].bone = "nothing";
  const std::string path = PathOf("locators.bin");
  {
    std::unique_ptr<TexParser> w(TexParser::OpenWriteBinary(path.c_str()));
    WriteLocatorBlock(w.get(), locators);
  }
  std::unique_ptr<TexParser> r(TexParser::OpenReadBinary(path.c_str()));
  std::vector<std::unique_ptr<c_LOCATOR>> list;
  // A locator whose bone is missing is reported but still kept, so the block reads as a success
  // with both entries.
  ASSERT_EQ(ReadLocatorBlock(r.get(), &keys, list), 1);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(CountError("[nothing] not found !"), 1);

  keys.SetTime(1);
  list[0]->Compute(nullptr, 0);
  // From key 0 to key 1 the bone moves 5 along x, and the locator goes with it from (0, 2, 1) to
  // (5, 2, 1).
  ExpectNear(Vec4(list[0]->Matrix.m[3][0], list[0]->Matrix.m[3][1], list[0]->Matrix.m[3][2]), 5, 2, 1);
  list[1]->Compute(nullptr, 0);  // no bone: LMatrix.PivotMatrix for good
  ExpectNear(Vec4(list[1]->Matrix.m[3][0], list[1]->Matrix.m[3][1], list[1]->Matrix.m[3][2]), 1, 1, 2);

  // The barrel turns the locator (at the bone's origin) a quarter about x
  // through the pivot one unit along y: it ends one unit off its height.
  keys.SetTime(0);
  // A zero angle is not the same as passing null: with a barrel matrix the locator sits at the
  // bone's origin, so y is 0 here and not 2.
  const c_MATRIX still = BarrelRotation(0.0f);
  list[0]->Compute(&still, 0);
  ExpectNear(Vec4(list[0]->Matrix.m[3][0], list[0]->Matrix.m[3][1], list[0]->Matrix.m[3][2]), 0, 0, 1);
  const c_MATRIX quarter = BarrelRotation(1.5707963f);
  list[0]->Compute(&quarter, 0);
  EXPECT_NEAR(list[0]->Matrix.m[3][1], 1.0f, 1e-4f);
  // The point starts one unit from the pivot, so a quarter turn puts it at the pivot's y of 1 and
  // one unit above or below z 1. The absolute value accepts either direction.
  EXPECT_NEAR(std::fabs(list[0]->Matrix.m[3][2] - 1.0f), 1.0f, 1e-4f);
}

}  // namespace model_basics_test
