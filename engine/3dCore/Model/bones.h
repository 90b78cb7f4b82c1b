// Key files (a tree of bones with one matrix per key frame) and locators,
// the named attachment points of a model.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Math/matrix.h"

class TexParser;

// Frames of one bone's animation: 1 to this many.
constexpr int32_t BONE_MAX_FRAMES = 65536;

struct c_BONE_KEY {
  int32_t Frame;
  c_MATRIX Matrix;
};

class c_BONE {
 public:
  c_BONE();
  // The key of the greatest frame not above f (first / last at the ends).
  const c_MATRIX& Sample(int32_t frame) const;
  void SetTime(float time);

  c_VECTOR4 BoxMin, BoxMax;
  c_MATRIX InverseBind;
  c_MATRIX Bind;
  c_VECTOR4 RotationPivot{0, 0, 0, 0};
  char Name[512] = {};
  c_MATRIX Current;
  int32_t CachedFrame = -1;
  int32_t NumFrames = 0;
  std::vector<c_BONE_KEY> Keys;  // relative to the bind pose
  std::vector<std::unique_ptr<c_BONE>> Children;
};

// The frame shown at a time: truncate(|t|) modulo frames (0 for no frames).
int32_t BoneFrameOfTime(float time, int32_t frames);

class c_BONES_BASE {
 public:
  explicit c_BONES_BASE(const char* path);
  bool IsLoaded() const { return m_loaded; }

  void SetTime(float time);
  c_BONE* FindBone(const char* name) const;
  c_AABB GetBounds() const;
  int32_t GetFrameCount() const;
  int32_t GetBoneCount() const;

  std::vector<std::unique_ptr<c_BONE>> Roots;
  char Name[512] = {};
  int32_t RefCount = 1;

 private:
  bool m_loaded = false;
};

class c_LOCATOR {
 public:
  // Reads locator block `index` of the current block; null (reported) when
  // the block is missing or a required key is absent.
  static c_LOCATOR* Read(TexParser* parser, int32_t index, const c_BONES_BASE* bones);
  // barrel: the rotation for a barrel locator, or null.
  void Compute(const c_MATRIX* barrel, int32_t skipPivot);

  c_BONE* Node = nullptr;
  c_MATRIX Matrix;
  c_MATRIX LMatrix;
  c_VECTOR4 Lpos{0, 0, 0, 0}, Ldir{0, 0, 0, 0};
  c_VECTOR4 Alpha{0, 0, 0, 0}, Beta{0, 0, 0, 0}, Gamma{0, 0, 0, 0};
  c_MATRIX PivotMatrix;
  char Name[512] = {};
  int32_t BarrelFlag = 0;
  char BarrelName[512] = {};
  c_BONE* BarrelNode = nullptr;
};

// Reads locator block -13 of the model root into list (appending); 1 when
// absent or read whole.
int32_t ReadLocatorBlock(TexParser* parser, const c_BONES_BASE* bones, std::vector<std::unique_ptr<c_LOCATOR>>& list);
// The model's barrel rotation: about x by the entity's barrel angle.
c_MATRIX BarrelRotation(float angle);
// B.InverseBind . T(-p) . R . T(p) . B.Bind, the turn of a barrel bone.
c_MATRIX BarrelTurn(const c_BONE& barrel, const c_MATRIX& rotation);

// Description of a key file for the writer: absolute matrices per key.
struct KeyBoneDesc {
  const char* name = "";
  int32_t numFrames = 1;
  c_VECTOR4 pivot{0, 0, 0, 0};
  bool matrixArray = false;  // keys hold one matrix per frame 0..numFrames-1
  std::vector<c_BONE_KEY> keys;
  std::vector<KeyBoneDesc> children;
};
int32_t WriteKeyFile(const char* path, const std::vector<KeyBoneDesc>& roots);

// Locator description for the model writers.
struct LocatorDesc {
  const char* name = "";
  c_MATRIX matrix;  // LMatrix
  c_MATRIX pivot;
  c_VECTOR4 alpha{0, 0, 0, 0}, beta{0, 0, 0, 0}, gamma{0, 0, 0, 0};
  int32_t barrel = 0;
  const char* barrelName = "";
  const char* bone = nullptr;  // LCname, for models with a key file
};
void WriteLocatorBlock(TexParser* writer, const std::vector<LocatorDesc>& locators);
