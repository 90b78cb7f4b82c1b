/*
 * Loads key files into trees of bones, poses those bones for a given time, and reads, places and
 * writes the locators attached to them. Loading turns each bone's matrices into offsets from its
 * first key; SetTime then picks one offset per bone into Current, and c_LOCATOR::Compute combines
 * it with the locator's own matrices, so SetTime has to run before Compute. Locators keep plain
 * pointers into the bone tree, which must therefore outlive them. The writers emit the same blocks
 * and byte layouts that the readers take.
 */
#include "engine/3dCore/Model/bones.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/3dCore/Model/geom_object.h"
#include "engine/3dCore/Model/model_file.h"
#include "engine/Misc/error.h"
#include "engine/Parser/texparser.h"

// The box starts inside out, so the first key folded in sets both its minimum and its maximum.
c_BONE::c_BONE()
    : BoxMin{1e8f, 1e8f, 1e8f, 1e8f}, BoxMax{-1e8f, -1e8f, -1e8f, -1e8f} {
  InverseBind.SetIdentity();
  Bind.SetIdentity();
  Current.SetIdentity();
}

// Needs at least one key, in ascending frame order. There is no blending between keys: with keys
// at frames 0, 10 and 20, frame 15 gives the key of frame 10.
const c_MATRIX& c_BONE::Sample(int32_t f) const {
  const size_t n = Keys.size();
  if (n == 1 || f <= Keys.front().Frame) return Keys.front().Matrix;
  if (f >= Keys.back().Frame) return Keys.back().Matrix;
  // Up to seven keys are scanned in order; longer lists go to the binary search below.
  if (n <= 7) {
    size_t i = 0;
    while (i + 1 < n && Keys[i + 1].Frame <= f) ++i;
    return Keys[i].Matrix;
  }
  size_t lo = 0, hi = n - 1;  // Keys[lo].Frame <= f < Keys[hi].Frame
  // Eight keys at frames 0, 10 to 70 and f = 35: lo/hi go 0/7, 3/7, 3/5, 3/4, and Keys[3] (frame
  // 30) is the answer. The end checks above make the starting bounds true.
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (Keys[mid].Frame == f) return Keys[mid].Matrix;
    if (Keys[mid].Frame < f)
      lo = mid;
    else
      hi = mid;
  }
  return Keys[lo].Matrix;
}

// The sign of the time is dropped, so animation does not run backwards below zero: -12.7 with 10
// frames gives 12 % 10 = 2.
int32_t BoneFrameOfTime(float time, int32_t frames) {
  if (frames <= 0) return 0;
  const double t = std::fabs(static_cast<double>(time));
  // Written as a negated comparison so that NaN fails it too; past this line the integer cast is
  // in range.
  if (!(t < 2147483647.0)) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(t) % frames);
}

// Each bone wraps the time by its own NumFrames, so children are visited even when this bone's
// frame has not changed: time 12 is frame 2 for a bone of 10 frames and frame 12 for a child of
// 30. CachedFrame starts at -1, which is no valid frame, so the first call samples. Current is not
// multiplied by the parent's matrix.
void c_BONE::SetTime(float time) {
  const int32_t f = BoneFrameOfTime(time, NumFrames);
  if (f != CachedFrame && !Keys.empty()) {
    CachedFrame = f;
    Current = Sample(f);
  }
  for (auto& child : Children) child->SetTime(time);
}

namespace bones {

// Reads bone block i of the current block; null (reported) on any fault.
std::unique_ptr<c_BONE> ReadBone(TexParser* parser, int32_t i, uint64_t limit) {
  // A block that was not entered must not be left, hence the direct return here. Later faults only
  // clear ok and run on to LeaveBlock, which keeps the parser's nesting balanced for the caller.
  if (!parser->EnterBlock(i)) {
    ReportError("Bone block %i missing !", i);
    return nullptr;
  }
  auto bone = std::make_unique<c_BONE>();
  bool ok = parser->GetString("Name", bone->Name, sizeof(bone->Name), 1) &&
            parser->GetInt("NumFrames", &bone->NumFrames, 1);
  // Loads walk every frame (bounds, per-frame boxes), so the count is bounded.
  if (ok && (bone->NumFrames < 1 || bone->NumFrames > BONE_MAX_FRAMES)) {
    ReportError("Bone [%s] has %i frames !", bone->Name, bone->NumFrames);
    ok = false;
  }
  parser->GetVector("RotationPivot", &bone->RotationPivot.x, 0);
  std::vector<uint8_t> bytes;
  int32_t keyCount = 0;
  // The presence of NumOfMotionKeys selects the sparse layout, where each key carries its frame
  // number. Without it the bone must have a MatrixArray with one matrix for every frame.
  if (ok && parser->GetInt("NumOfMotionKeys", &keyCount, 0)) {
    if (keyCount < 1) {
      ReportError("Bone [%s] has %i keys !", bone->Name, keyCount);
      ok = false;
    } else if ((ok = ModelReadTable(parser, "MotionKeys", keyCount, 68, limit, bytes) != 0)) {
      bone->Keys.resize(static_cast<size_t>(keyCount));
      for (int32_t k = 0; k < keyCount; ++k) {
        // A sparse record is 68 bytes: a 4-byte frame, then a 64-byte matrix. Record 2 starts at
        // byte 136 and its matrix at 140.
        const uint8_t* p = bytes.data() + static_cast<size_t>(k) * 68;
        bone->Keys[static_cast<size_t>(k)] = c_BONE_KEY{ModelLoadInt(p), ModelMatrixAt(p + 4)};
        // Sample searches by frame and relies on strictly rising numbers, so equal frames are
        // refused as well.
        if (k > 0 && bone->Keys[static_cast<size_t>(k)].Frame <= bone->Keys[static_cast<size_t>(k) - 1].Frame) {
          ReportError("Keys of bone [%s] out of order !", bone->Name);
          ok = false;
          break;
        }
      }
    }
  } else if (ok && (ok = ModelReadTable(parser, "MatrixArray", bone->NumFrames, 64, limit, bytes) != 0)) {
    // The dense layout stores no frame numbers; the position in the table is the frame, which
    // makes the order right by construction.
    bone->Keys.resize(static_cast<size_t>(bone->NumFrames));
    for (int32_t f = 0; f < bone->NumFrames; ++f)
      bone->Keys[static_cast<size_t>(f)] = c_BONE_KEY{f, ModelMatrixAt(bytes.data() + static_cast<size_t>(f) * 64)};
  }
  if (ok) {
    // The box covers the bone's translations over its keys. This must come before the keys are
    // made relative below, while they still hold the file's absolute matrices.
    for (const c_BONE_KEY& key : bone->Keys) {
      const float t[3] = {key.Matrix.m[3][0], key.Matrix.m[3][1], key.Matrix.m[3][2]};
      bone->BoxMin.x = std::fmin(bone->BoxMin.x, t[0]);
      bone->BoxMin.y = std::fmin(bone->BoxMin.y, t[1]);
      bone->BoxMin.z = std::fmin(bone->BoxMin.z, t[2]);
      bone->BoxMax.x = std::fmax(bone->BoxMax.x, t[0]);
      bone->BoxMax.y = std::fmax(bone->BoxMax.y, t[1]);
      bone->BoxMax.z = std::fmax(bone->BoxMax.z, t[2]);
    }
    // The first key serves as the bind pose.
    bone->Bind = bone->Keys.front().Matrix;
    bone->InverseBind = bone->Bind;
    bone->InverseBind.Invert();
    // Each key becomes InverseBind . key, so for an invertible bind pose the first one ends up as
    // identity (up to rounding) and Bind . key restores the file's matrix.
    for (c_BONE_KEY& key : bone->Keys) key.Matrix = ModelMul(bone->InverseBind, key.Matrix);
  }
  int32_t children = 0;
  if (ok && !parser->GetInt("ChildsCount", &children, 1)) ok = false;
  if (ok && children < 0) {
    ReportError("Bone [%s] has %i children !", bone->Name, children);
    ok = false;
  }
  // Child blocks are numbered from 0 inside this bone's block, so they are read before it is left.
  // One bad child fails its parent, and through the recursion the whole root.
  for (int32_t j = 0; ok && j < children; ++j) {
    std::unique_ptr<c_BONE> child = ReadBone(parser, j, limit);
    if (!child) ok = false;
    else bone->Children.push_back(std::move(child));
  }
  parser->LeaveBlock();
  return ok ? std::move(bone) : nullptr;
}

// Depth first, parent before children, case-sensitive. With duplicate names the first bone in that
// order wins.
c_BONE* Find(c_BONE* bone, const char* name) {
  if (std::strcmp(bone->Name, name) == 0) return bone;
  for (auto& child : bone->Children)
    if (c_BONE* found = Find(child.get(), name)) return found;
  return nullptr;
}

// Merges the boxes of the whole subtree into box, which the caller must have initialised.
void Bounds(const c_BONE* bone, c_AABB& box) {
  box.min.x = std::fmin(box.min.x, bone->BoxMin.x);
  box.min.y = std::fmin(box.min.y, bone->BoxMin.y);
  box.min.z = std::fmin(box.min.z, bone->BoxMin.z);
  box.max.x = std::fmax(box.max.x, bone->BoxMax.x);
  box.max.y = std::fmax(box.max.y, bone->BoxMax.y);
  box.max.z = std::fmax(box.max.z, bone->BoxMax.z);
  for (auto& child : bone->Children) Bounds(child.get(), box);
}

// A child may be animated longer than its parent, so the longest count in the subtree is taken.
int32_t Frames(const c_BONE* bone) {
  int32_t n = bone->NumFrames;
  for (auto& child : bone->Children) n = std::max(n, Frames(child.get()));
  return n;
}

int32_t Count(const c_BONE* bone) {
  int32_t n = 1;
  for (auto& child : bone->Children) n += Count(child.get());
  return n;
}

}  // namespace bones

// Every early return leaves m_loaded false and Roots empty, so callers have to ask IsLoaded. The
// file size is handed down as the limit for the table reads.
c_BONES_BASE::c_BONES_BASE(const char* path) {
  std::snprintf(Name, sizeof(Name), "%s", path ? path : "");
  const uint64_t limit = ModelFileSize(Name);
  std::unique_ptr<TexParser> parser(TexParser::OpenReadBinary(Name));
  // No key data is read from a file the parser cannot open or does not know.
  if (parser->GetLevel() < 1 || parser->HasBadUid()) return;
  int32_t roots = 0;
  if (!parser->GetInt("NumLeafMeshes", &roots, 1)) return;
  if (roots < 1) {
    ReportError("Key file [%s] has %i roots !", Name, roots);
    return;
  }
  for (int32_t i = 0; i < roots; ++i) {
    std::unique_ptr<c_BONE> bone = bones::ReadBone(parser.get(), i, limit);
    if (!bone) {
      // Loading is all or nothing: roots already read are dropped when a later one fails.
      Roots.clear();
      return;
    }
    Roots.push_back(std::move(bone));
  }
  m_loaded = true;
}

void c_BONES_BASE::SetTime(float time) {
  for (auto& root : Roots) root->SetTime(time);
}

c_BONE* c_BONES_BASE::FindBone(const char* name) const {
  if (!name) return nullptr;
  for (auto& root : Roots)
    if (c_BONE* found = bones::Find(root.get(), name)) return found;
  return nullptr;
}

// Without roots the result is the inside-out empty box, not a box at the origin.
c_AABB c_BONES_BASE::GetBounds() const {
  c_AABB box = ModelEmptyBox();
  for (auto& root : Roots) bones::Bounds(root.get(), box);
  return box;
}

int32_t c_BONES_BASE::GetFrameCount() const {
  int32_t n = 0;
  for (auto& root : Roots) n = std::max(n, bones::Frames(root.get()));
  return n;
}

int32_t c_BONES_BASE::GetBoneCount() const {
  int32_t n = 0;
  for (auto& root : Roots) n += bones::Count(root.get());
  return n;
}

// The caller owns the returned locator. Node and BarrelNode point into keys and are not owned.
c_LOCATOR* c_LOCATOR::Read(TexParser* parser, int32_t index, const c_BONES_BASE* keys) {
  if (!parser->EnterBlock(index)) {
    ReportError("Locator block %i missing !", index);
    return nullptr;
  }
  auto locator = std::make_unique<c_LOCATOR>();
  locator->Matrix.SetIdentity();
  locator->LMatrix.SetIdentity();
  locator->PivotMatrix.SetIdentity();
  bool ok = parser->GetString("Name", locator->Name, sizeof(locator->Name), 1) &&
            parser->GetVector("Lpos", &locator->Lpos.x, 1) && parser->GetVector("Ldir", &locator->Ldir.x, 1) &&
            parser->GetMatrix("LMatrix", &locator->LMatrix.m[0][0], 1) &&
            parser->GetMatrix("PivotMatrix", &locator->PivotMatrix.m[0][0], 1);
  parser->GetVector("LocatorAlpha", &locator->Alpha.x, 0);
  parser->GetVector("LocatorBeta", &locator->Beta.x, 0);
  parser->GetVector("LocatorGamma", &locator->Gamma.x, 0);
  parser->GetBool("BarrelFlag", &locator->BarrelFlag, 0);
  parser->GetString("BarrelName", locator->BarrelName, sizeof(locator->BarrelName), 0);
  // This resting matrix is what a locator without a Node keeps, since Compute leaves such a
  // locator alone.
  locator->Matrix = ModelMul(locator->LMatrix, locator->PivotMatrix);
  // With a key file the LCname key is required, but a name that matches no bone is only reported:
  // the locator is still returned, with a null Node.
  if (ok && keys) {
    char bone[512] = "";
    ok = parser->GetString("LCname", bone, sizeof(bone), 1) != 0;
    if (ok) {
      locator->Node = keys->FindBone(bone);
      if (!locator->Node) ReportError("[%s] not found !", bone);
      if (locator->BarrelFlag && locator->BarrelName[0]) {
        locator->BarrelNode = keys->FindBone(locator->BarrelName);
        if (!locator->BarrelNode) ReportError("[%s] not found !", locator->BarrelName);
      }
    }
  }
  parser->LeaveBlock();
  return ok ? locator.release() : nullptr;
}

c_MATRIX BarrelRotation(float angle) {
  c_MATRIX r;
  r.SetAxisRotation(angle, 1.0f, 0.0f, 0.0f);
  return r;
}

// Vectors are rows, so the leftmost matrix acts first: into the bone's bind space, pivot to the
// origin, turn, pivot back, out again. The pivot is thus given in bind space, and an identity
// rotation cancels out to identity if Bind is invertible.
c_MATRIX BarrelTurn(const c_BONE& barrel, const c_MATRIX& rotation) {
  const c_VECTOR4& p = barrel.RotationPivot;
  c_MATRIX m = ModelMul(barrel.InverseBind, ModelTranslation(-p.x, -p.y, -p.z));
  m = ModelMul(m, rotation);
  m = ModelMul(m, ModelTranslation(p.x, p.y, p.z));
  return ModelMul(m, barrel.Bind);
}

// Uses Node->Current, so the bones must already be set to the wanted time. skipPivot counts only
// when barrel is null.
void c_LOCATOR::Compute(const c_MATRIX* barrel, int32_t skipPivot) {
  if (!Node) return;
  if (!barrel) {
    Matrix = ModelMul(LMatrix, Node->Current);
    if (!skipPivot) Matrix = ModelMul(Matrix, PivotMatrix);
    return;
  }
  if (!BarrelNode) {
    ReportError(nullptr);
    return;
  }
  // Bind . Current undoes the bind-relative storage and gives the bone's absolute matrix for the
  // frame; the barrel's turn and then the pivot are applied to it.
  Matrix = ModelMul(ModelMul(ModelMul(Node->Bind, Node->Current), BarrelTurn(*BarrelNode, *barrel)), PivotMatrix);
}

int32_t ReadLocatorBlock(TexParser* parser, const c_BONES_BASE* keys, std::vector<std::unique_ptr<c_LOCATOR>>& list) {
  if (!parser->HasBlock(-13)) return 1;
  if (!parser->EnterBlock(-13)) {
    ReportError(nullptr);
    return 0;
  }
  int32_t count = 0;
  int32_t ok = parser->GetInt("NumLocator", &count, 1);
  if (ok && count < 0) ok = 0;
  // The first locator that fails ends the loop. Those read before it stay in list, so the caller
  // must look at the return value, not at the list size.
  for (int32_t i = 0; ok && i < count; ++i) {
    c_LOCATOR* locator = c_LOCATOR::Read(parser, i, keys);
    if (!locator) ok = 0;
    else list.emplace_back(locator);
  }
  parser->LeaveBlock();
  return ok;
}

namespace bones {

// Counterpart of ReadBone. Key matrices are written as given, absolute, because the reader derives
// the bind pose from the first one.
void WriteBone(TexParser* w, const KeyBoneDesc& bone, int32_t index) {
  w->BeginBlock(index);
  w->PutString("Name", bone.name);
  w->PutInt("NumFrames", &bone.numFrames);
  w->PutVector("RotationPivot", &bone.pivot.x);
  // MatrixArray drops the Frame fields, so keys must hold one entry per frame in order, numFrames
  // in all, for the reader to number them correctly.
  if (bone.matrixArray) {
    std::vector<uint8_t> bytes(bone.keys.size() * 64);
    for (size_t k = 0; k < bone.keys.size(); ++k) ModelStoreMatrix(bytes.data() + k * 64, bone.keys[k].Matrix);
    w->PutData("MatrixArray", bytes.data(), static_cast<int>(bytes.size()));
  } else {
    const auto count = static_cast<int32_t>(bone.keys.size());
    w->PutInt("NumOfMotionKeys", &count);
    // Same 68-byte records as in ReadBone: frame at offset 0, matrix at offset 4.
    std::vector<uint8_t> bytes(bone.keys.size() * 68);
    for (size_t k = 0; k < bone.keys.size(); ++k) {
      ModelStoreInt(bytes.data() + k * 68, bone.keys[k].Frame);
      ModelStoreMatrix(bytes.data() + k * 68 + 4, bone.keys[k].Matrix);
    }
    w->PutData("MotionKeys", bytes.data(), static_cast<int>(bytes.size()));
  }
  const auto children = static_cast<int32_t>(bone.children.size());
  w->PutInt("ChildsCount", &children);
  // Children are nested before EndBlock and numbered from 0, the way ReadBone enters them.
  for (int32_t j = 0; j < children; ++j) WriteBone(w, bone.children[static_cast<size_t>(j)], j);
  w->EndBlock();
}

}  // namespace bones

// Returns 0 if the file cannot be opened for writing, otherwise 1. Root blocks are numbered from 0
// at the top level.
int32_t WriteKeyFile(const char* path, const std::vector<KeyBoneDesc>& roots) {
  std::unique_ptr<TexParser> w(TexParser::OpenWriteBinary(path));
  if (!w) return 0;
  const auto count = static_cast<int32_t>(roots.size());
  w->PutInt("NumLeafMeshes", &count);
  for (int32_t i = 0; i < count; ++i) bones::WriteBone(w.get(), roots[static_cast<size_t>(i)], i);
  return 1;
}

void WriteLocatorBlock(TexParser* w, const std::vector<LocatorDesc>& locators) {
  // No block at all is valid: ReadLocatorBlock returns 1 when block -13 is absent.
  if (locators.empty()) return;
  w->BeginBlock(-13);
  const auto count = static_cast<int32_t>(locators.size());
  w->PutInt("NumLocator", &count);
  for (int32_t i = 0; i < count; ++i) {
    const LocatorDesc& l = locators[static_cast<size_t>(i)];
    w->BeginBlock(i);
    w->PutString("Name", l.name);
    // Position and direction are taken from rows 3 and 2 of the matrix, so Lpos and Ldir agree
    // with LMatrix.
    const c_VECTOR4 pos = Vec4(l.matrix.m[3][0], l.matrix.m[3][1], l.matrix.m[3][2], 1.0f);
    const c_VECTOR4 dir = Vec4(l.matrix.m[2][0], l.matrix.m[2][1], l.matrix.m[2][2]);
    w->PutVector("Lpos", &pos.x);
    w->PutVector("Ldir", &dir.x);
    w->PutMatrix("LMatrix", &l.matrix.m[0][0]);
    w->PutMatrix("PivotMatrix", &l.pivot.m[0][0]);
    w->PutVector("LocatorAlpha", &l.alpha.x);
    w->PutVector("LocatorBeta", &l.beta.x);
    w->PutVector("LocatorGamma", &l.gamma.x);
    w->PutBool("BarrelFlag", &l.barrel);
    w->PutString("BarrelName", l.barrelName);
    // c_LOCATOR::Read insists on this key when it is given a key file, so locators of such models
    // need bone set.
    if (l.bone) w->PutString("LCname", l.bone);
    w->EndBlock();
  }
  w->EndBlock();
}
