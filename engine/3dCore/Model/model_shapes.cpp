/*
 * Builds three small test shapes as plain descriptions and writes them to disk. Everything solid
 * comes from MakeBoxMesh: the box is one such mesh, the arm merges two into one skinned mesh, and
 * the rotor keeps two meshes on separate bones. Bones are tied to geometry by name, so the names
 * in the key makers must match those in the model makers. WriteShape puts the pieces together and
 * picks the file names.
 */
#include "engine/3dCore/Model/model_shapes.h"

#include <cmath>
#include <cstdio>

#include "engine/3dCore/Model/frame_state.h"

namespace model_shapes {

c_MATRIX RotationX(float angle) {
  c_MATRIX m;
  m.SetAxisRotation(angle, 1, 0, 0);
  return m;
}

c_MATRIX RotationZ(float angle) {
  c_MATRIX m;
  m.SetAxisRotation(angle, 0, 0, 1);
  return m;
}

}  // namespace model_shapes

// Each face takes its own four vertices, since corners shared between faces could not carry a
// separate flat normal per face. A corner is n ± u ± v on the cube from -1 to 1, then scaled by
// the half sizes; cz moves it along z after the scaling, so hz 1 with cz 3 spans z 2 to 4.
MeshDesc MakeBoxMesh(const char* material, float hx, float hy, float hz, float cz) {
  MeshDesc mesh;
  mesh.material = material;
  static const float kFaces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const auto& n : kFaces) {
    // Two axes spanning the face.
    const float u[3] = {n[1] != 0 || n[2] != 0 ? 1.0f : 0.0f, n[0] != 0 ? 1.0f : 0.0f, 0.0f};
    // v is the cross product n x u, which makes u x v equal n on each face. For n = (1,0,0), u is
    // (0,1,0) and v is (0,0,1). That gives all twelve triangles the same winding as seen from
    // outside.
    const float v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
    // Read before the face's corners are pushed, so it is the index of its first vertex: 0, 4, 8
    // and so on up to 20.
    const auto base = static_cast<uint16_t>(mesh.positions.size());
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
      const float x = n[0] + c[0] * u[0] + c[1] * v[0];
      const float y = n[1] + c[0] * u[1] + c[1] * v[1];
      const float z = n[2] + c[0] * u[2] + c[1] * v[2];
      mesh.positions.push_back(Vec4(x * hx, y * hy, z * hz + cz, 1.0f));
      mesh.normals.push_back(Vec4(n[0], n[1], n[2], 0.0f));
      mesh.colors.push_back(Vec4(0.8f, 0.8f, 0.8f, 1.0f));
      mesh.uv0.push_back(Vec4((c[0] + 1) * 0.5f, (c[1] + 1) * 0.5f, 0, 0));
    }
    for (uint16_t i : {0, 1, 2, 0, 2, 3}) mesh.indices.push_back(static_cast<uint16_t>(base + i));
  }
  return mesh;
}

StandardModelDesc MakeBoxModel(float hx, float hy, float hz) {
  StandardModelDesc model;
  model.materials.push_back(StandInMaterialDesc{"box"});
  model.meshes.push_back(MakeBoxMesh("box", hx, hy, hz));
  LocatorDesc top;
  top.name = "top";
  // With hz as the half height, this puts the locator at the centre of the top face.
  top.matrix = ModelTranslation(0, 0, hz);
  top.pivot.SetIdentity();
  model.locators.push_back(top);
  return model;
}

std::vector<KeyBoneDesc> MakeArmKeys(int32_t frames) {
  // With fewer than three frames the divisions below would put two keys on the same frame: 2
  // frames would give 0, 0, 1.
  if (frames < 3) frames = 3;
  KeyBoneDesc upper;
  upper.name = "upper";
  upper.numFrames = frames;
  c_MATRIX identity;
  identity.SetIdentity();
  upper.keys.push_back(c_BONE_KEY{0, identity});
  KeyBoneDesc lower;
  lower.name = "lower";
  lower.numFrames = frames;
  for (int k = 0; k < 3; ++k) {
    // The constant is a quarter of pi, so the three keys stand at 0, 45 and 90 degrees.
    const float angle = 0.78539816f * static_cast<float>(k);
    // The product is taken before the integer division, so 10 frames give keys at 0, 3 and 6.
    lower.keys.push_back(c_BONE_KEY{k * frames / 3, ModelMul(model_shapes::RotationX(angle), ModelTranslation(0, 0, 2))});
  }
  // push_back stores a copy, so lower must have all its keys by now.
  upper.children.push_back(lower);
  return {upper};
}

SkinModelDesc MakeArmSkin(const char* keysFile, bool hardware) {
  SkinModelDesc model;
  model.keysFile = keysFile;
  StandInMaterialDesc material{"arm"};
  material.skin = hardware ? 1 : 0;
  material.diffuse = hardware ? 0 : 1;
  model.materials.push_back(material);
  SkinObjectDesc object;
  // The order matters: the influences below refer to these bones by position, 0 for upper and 1
  // for lower.
  object.bones = {"upper", "lower"};
  // Two stacked boxes: the upper arm below the elbow (z = 2), the forearm above.
  SkinMeshDesc mesh;
  mesh.mesh = MakeBoxMesh("arm", 0.5f, 0.5f, 1.0f, 1.0f);
  const MeshDesc forearm = MakeBoxMesh("arm", 0.5f, 0.5f, 1.0f, 3.0f);
  // Taken before the forearm is appended, so it is 24. It serves both to shift the forearm's
  // indices to 24..47 and to tell the two boxes apart when bones are assigned.
  const auto base = static_cast<uint16_t>(mesh.mesh.positions.size());
  for (size_t i = 0; i < forearm.positions.size(); ++i) {
    mesh.mesh.positions.push_back(forearm.positions[i]);
    mesh.mesh.normals.push_back(forearm.normals[i]);
    mesh.mesh.colors.push_back(forearm.colors[i]);
    mesh.mesh.uv0.push_back(forearm.uv0[i]);
  }
  for (uint16_t index : forearm.indices) mesh.mesh.indices.push_back(static_cast<uint16_t>(base + index));
  for (size_t i = 0; i < mesh.mesh.positions.size(); ++i) {
    SkinInfluence inf;
    inf.count = 1;
    // Every vertex follows one bone with full weight, so each box moves rigidly and nothing blends
    // at the elbow.
    inf.bones[0] = i < base ? 0 : 1;
    inf.weights[0] = 1.0f;
    mesh.influences.push_back(inf);
  }
  object.meshes.push_back(mesh);
  model.objects.push_back(object);
  LocatorDesc hand;
  hand.name = "hand";
  // The forearm box is centred at z = 3 with half height 1, so its far end is at 4.
  hand.matrix = ModelTranslation(0, 0, 4);
  hand.pivot.SetIdentity();
  hand.bone = "lower";
  model.locators.push_back(hand);
  return model;
}

std::vector<KeyBoneDesc> MakeRotorKeys(int32_t frames) {
  if (frames < 1) frames = 1;
  c_MATRIX identity;
  identity.SetIdentity();
  KeyBoneDesc base;
  base.name = "base";
  base.numFrames = 1;
  base.keys.push_back(c_BONE_KEY{0, identity});
  KeyBoneDesc hub;
  hub.name = "hub";
  hub.numFrames = frames;
  hub.matrixArray = true;
  // One key per frame, 45 degrees apart: eight frames hold 0 to 315 degrees, and frame 8 would
  // repeat frame 0.
  for (int32_t f = 0; f < frames; ++f)
    hub.keys.push_back(c_BONE_KEY{f, ModelMul(model_shapes::RotationZ(0.78539816f * static_cast<float>(f)),
                                              ModelTranslation(0, 0, 2))});
  // The two bones are siblings at the root, unlike the arm's parent and child.
  return {base, hub};
}

KeyframedModelDesc MakeRotorModel(const char* keysFile) {
  KeyframedModelDesc model;
  model.keysFile = keysFile;
  model.materials.push_back(StandInMaterialDesc{"rotor"});
  KeyframedMeshDesc base;
  base.mesh = MakeBoxMesh("rotor", 0.3f, 0.3f, 1.0f, 1.0f);
  base.bone = "base";
  KeyframedMeshDesc blade;
  // A flat bar at z = 2, where the base box ends. It reaches x = 2, which is where the tip locator
  // sits.
  blade.mesh = MakeBoxMesh("rotor", 2.0f, 0.2f, 0.05f, 2.0f);
  blade.bone = "hub";
  model.meshes = {base, blade};
  LocatorDesc tip;
  tip.name = "tip";
  tip.matrix = ModelTranslation(2, 0, 2);
  tip.pivot.SetIdentity();
  tip.bone = "hub";
  model.locators.push_back(tip);
  return model;
}

std::vector<c_FRAME_STATE_RECORD> MakeArmStates(int32_t frames) {
  std::vector<c_FRAME_STATE_RECORD> states(2);
  std::snprintf(states[0].Name, sizeof(states[0].Name), "rest");
  states[0].To = 0.0f;
  std::snprintf(states[1].Name, sizeof(states[1].Name), "bend");
  // Frames count from 0, so 30 frames end at 29.
  states[1].To = static_cast<float>(frames - 1);
  states[1].Loopable = 1;
  return states;
}

// The box uses only the sizes and the other shapes only frames. Writing stops at the first file
// that fails, and files already written stay on disk. An unknown shape writes nothing and returns
// 0.
int32_t WriteShape(const std::string& shape, const std::string& folder, const std::string& name, float sx,
                   float sy, float sz, int32_t frames) {
  // The model file stores this bare name, without the folder the key file is written to.
  const std::string keys = name + ".key";
  if (shape == "box") return WriteStandardModel((folder + name + ".std").c_str(), MakeBoxModel(sx, sy, sz));
  if (shape == "arm")
    return WriteKeyFile((folder + keys).c_str(), MakeArmKeys(frames)) &&
           WriteSkinModel((folder + name + ".skn").c_str(), MakeArmSkin(keys.c_str(), true)) &&
           WriteFrameStateFile((folder + name + ".skn.fstate").c_str(), MakeArmStates(frames));
  if (shape == "rotor")
    return WriteKeyFile((folder + keys).c_str(), MakeRotorKeys(frames)) &&
           WriteKeyframedModel((folder + name + ".kfr").c_str(), MakeRotorModel(keys.c_str()));
  return 0;
}
