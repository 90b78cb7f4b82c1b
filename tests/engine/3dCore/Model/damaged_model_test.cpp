// Damaged model, key and skin files are refused whole: nothing is cached,
// instanced or drawn from them.
#include <cstring>
#include <filesystem>

#include "engine/3dCore/Model/model_file.h"
#include "tests/engine/3dCore/Model/model_support.h"

namespace damaged_model_test {

using namespace modeltest;

// Writes small intact models, damages one file at a time and checks that loading refuses the whole
// model. WriteShapeInto produces a fresh set of files, PatchInt changes one stored value in a byte
// copy, and Refused loads the result and inspects the object manager's caches. Three kinds of
// damage are tried: wrong counts or indices from a table, files cut short, and a changed
// identifier. A last test loads the same shapes undamaged, which shows that the refusals come from
// the damage and not from the writer.
int32_t WriteShapeInto(const std::string& shape, const std::string& dir) {
  std::filesystem::create_directories(dir);
  return WriteShape(shape, dir, "m", 1, 1, 1, 30);
}

// Overwrites the 32-bit value `offset` bytes after the n-th key named `key`.
bool PatchInt(std::vector<uint8_t>& bytes, const std::string& key, int occurrence, size_t offset, int32_t value) {
  size_t at = 0;
  // Occurrences count from zero, and each search resumes one byte after the start of the previous
  // match. The match is on raw bytes, so a key is also found inside a longer one: MotionKeys
  // matches the tail of NumOfMotionKeys, and such hits count as occurrences.
  for (int n = 0; n <= occurrence; ++n) {
    auto it = std::search(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.end(), key.begin(), key.end());
    if (it == bytes.end()) return false;
    at = static_cast<size_t>(it - bytes.begin()) + 1;
  }
  // The loop leaves at one past the match, hence the minus one. A 9-byte key found at 100 with
  // offset 0 puts the value at 109, and the file must then hold at least 113 bytes.
  const size_t value_at = at - 1 + key.size() + offset;
  if (value_at + 4 > bytes.size()) return false;
  ModelStoreInt(bytes.data() + value_at, value);
  return true;
}

class DamagedModelTest : public ModelTest {
 protected:
  // True when the model in dir was refused and left nothing behind.
  bool Refused(const std::string& dir, const std::string& model) {
    // The entity is still alive while the caches are checked, so empty caches mean nothing was
    // stored, not that its destructor cleaned up. The directory must end in a slash because the
    // name is simply appended.
    c_ENTITY_OBJECT e((dir + model).c_str(), 1);
    const bool refused = e.GetModelInstance() == nullptr;
    return refused && c_OBJECT_MANAGER::Models().empty() && c_OBJECT_MANAGER::KeyFiles().empty() &&
           c_OBJECT_MANAGER::SkinData().empty() && c_OBJECT_MANAGER::Pools().empty();
  }
};

struct Shape {
  const char* shape;
  const char* model;  // the file loaded
};
// One shape for each model extension under test. The arm and the rotor also have an m.key file,
// while the box is tested without one.
const Shape kShapes[] = {{"box", "m.std"}, {"arm", "m.skn"}, {"rotor", "m.kfr"}};

struct Damage {
  const char* name;
  const char* shape;
  // The file to patch, which may differ from the one loaded: damage to m.key is reached by loading
  // the shape's m.skn or m.kfr.
  const char* file;  // m.std, m.skn, m.kfr or m.key
  const char* key;
  int occurrence;
  size_t offset;
  int32_t value;
};

// Values are picked to get past neighbouring checks. For FacesNum, 35 is not a multiple of three,
// whereas 39 is, so only the table length can refuse it; 65538 is 3 * 21846 and also exceeds
// 65535. The vertex count 0x7FFFFFF0 overflows a signed 32-bit size once doubled. In 0x00FF00FF
// both 16-bit halves are 255.
const Damage kDamage[] = {
    {"no meshes", "box", "m.std", "NumOfMeshes", 0, 0, 0},
    {"a mesh block missing", "box", "m.std", "NumOfMeshes", 0, 0, 2},
    {"vertex count beyond the table", "box", "m.std", "VertexesNum", 0, 0, 25},
    {"negative vertex count", "box", "m.std", "VertexesNum", 0, 0, -24},
    {"vertex count beyond the file", "box", "m.std", "VertexesNum", 0, 0, 0x7FFFFFF0},
    {"index count not in threes", "box", "m.std", "FacesNum", 0, 0, 35},
    {"index count beyond the table", "box", "m.std", "FacesNum", 0, 0, 39},
    {"more than 16-bit indices", "box", "m.std", "FacesNum", 0, 0, 65538},
    {"face index beyond the vertices", "box", "m.std", "FacesTable", 0, 0, 24},
    {"material missing", "box", "m.std", "NumberOfMaterials", 0, 0, 0},
    {"locator block missing", "box", "m.std", "NumLocator", 0, 0, 3},
    {"skin object missing", "arm", "m.skn", "NumOfObjects", 0, 0, 2},
    {"skin mesh missing", "arm", "m.skn", "NumOfMeshes", 0, 0, 2},
    {"influence bone beyond the list", "arm", "m.skn", "NumberOfBones", 0, 0, 1},
    {"negative influence bone", "arm", "m.skn", "InfTable", 0, 4, -1},
    {"influence table short", "arm", "m.skn", "VertexesNum", 0, 0, 27},
    {"skinned face index", "arm", "m.skn", "FacesTable", 0, 0, 0x00FF00FF},
    {"no key roots", "arm", "m.key", "NumLeafMeshes", 0, 0, 0},
    {"no frames", "arm", "m.key", "NumFrames", 0, 0, 0},
    {"frames beyond the limit", "arm", "m.key", "NumFrames", 1, 0, 0x7FFFFFFF},
    {"no keys", "arm", "m.key", "NumOfMotionKeys", 1, 0, 0},
    {"more keys than stored", "arm", "m.key", "NumOfMotionKeys", 1, 0, 4},
    {"keys out of order", "arm", "m.key", "MotionKeys", 1, 68, 0},
    {"child bone missing", "arm", "m.key", "ChildsCount", 0, 0, 2},
    {"frame array short", "rotor", "m.key", "NumFrames", 1, 0, 31},
    {"key-framed mesh missing", "rotor", "m.kfr", "NumOfMeshes", 0, 0, 3},
    {"key-framed without meshes", "rotor", "m.kfr", "NumOfMeshes", 0, 0, 0},
};

TEST_F(DamagedModelTest, EveryCountAndIndexIsCheckedBeforeUse) {
  int index = 0;
  for (const Damage& d : kDamage) {
    SCOPED_TRACE(d.name);
    // Each case gets its own directory. The index is raised here, so the write below uses index -
    // 1 to reach the same one.
    const std::string dir = ztest::TempDir() + "/damage" + std::to_string(index++) + "/";
    ASSERT_EQ(WriteShapeInto(d.shape, dir), 1);
    std::vector<uint8_t> bytes = ztest::ReadFile(dir + d.file);
    // A key that is not found fails here, instead of leaving an intact file to be tested.
    ASSERT_TRUE(PatchInt(bytes, d.key, d.occurrence, d.offset, d.value));
    ztest::WriteFile("damage" + std::to_string(index - 1) + "/" + d.file, bytes);
    const std::string model = std::string("m.") + (std::strcmp(d.shape, "box") == 0 ? "std"
                                                   : std::strcmp(d.shape, "arm") == 0 ? "skn"
                                                                                      : "kfr");
    EXPECT_TRUE(Refused(dir, model));
  }
}

TEST_F(DamagedModelTest, TruncatedFilesAreRefused) {
  int index = 0;
  for (const Shape& s : kShapes) {
    for (const char* file : {s.model, "m.key"}) {
      if (std::strcmp(s.shape, "box") == 0 && std::strcmp(file, "m.key") == 0) continue;
      const std::string name = std::string("cut") + std::to_string(index++);
      ASSERT_EQ(WriteShapeInto(s.shape, ztest::TempDir() + "/" + name + "/"), 1);
      const std::vector<uint8_t> whole = ztest::ReadFile(ztest::TempDir() + "/" + name + "/" + file);
      // Cuts keep 1/12 to 11/12 of the bytes, so a 1200-byte file is tried at 100, 200 and so on
      // up to 1100, never whole. Each cut is taken from the intact copy and overwrites the same
      // path, so a cached result from one load would spoil the next.
      for (int part = 1; part < 12; ++part) {
        SCOPED_TRACE(std::string(s.shape) + " " + file + " part " + std::to_string(part));
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(whole.size() * part / 12));
        ztest::WriteFile(name + "/" + file, cut);
        EXPECT_TRUE(Refused(ztest::TempDir() + "/" + name + "/", s.model));
      }
    }
  }
}

// A file whose identifier is not the parser's is read by the parser all the
// same ("Bad UID"), but no model or key data may come from it.
TEST_F(DamagedModelTest, FilesWithABadUidAreRefused) {
  int index = 0;
  for (const Shape& s : kShapes) {
    for (const char* file : {s.model, "m.key"}) {
      if (std::strcmp(s.shape, "box") == 0 && std::strcmp(file, "m.key") == 0) continue;
      SCOPED_TRACE(std::string(s.shape) + " " + file);
      const std::string name = std::string("uid") + std::to_string(index++);
      ASSERT_EQ(WriteShapeInto(s.shape, ztest::TempDir() + "/" + name + "/"), 1);
      std::vector<uint8_t> bytes = ztest::ReadFile(ztest::TempDir() + "/" + name + "/" + file);
      // Flipping one bit guarantees that the first byte differs from what was written, whatever
      // its value, and leaves the rest of the file intact.
      bytes[0] ^= 0x01;
      ztest::WriteFile(name + "/" + file, bytes);
      d3dtest::Errors().clear();
      EXPECT_TRUE(Refused(ztest::TempDir() + "/" + name + "/", s.model));
      bool reported = false;
      // rfind with position 0 tests for a prefix, and one matching message among those reported is
      // enough.
      for (const auto& e : d3dtest::Errors()) reported |= e.rfind("Bad UID", 0) == 0;
      EXPECT_TRUE(reported);
    }
  }
}

TEST_F(DamagedModelTest, TheUndamagedShapesLoad) {
  for (const Shape& s : kShapes) {
    const std::string dir = ztest::TempDir() + "/whole_" + s.shape + "/";
    ASSERT_EQ(WriteShapeInto(s.shape, dir), 1);
    c_ENTITY_OBJECT e((dir + s.model).c_str(), 1);
    EXPECT_TRUE(e.GetModelInstance()) << s.shape;
  }
}

}  // namespace damaged_model_test
