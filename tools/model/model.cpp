// model: writes ".std", ".skn", ".kfr", key and ".fstate" files from a
// readable description and dumps model files back as text.
//
//   model build <in.txt> <out-folder>
//   model dump <file>
//
// Reports go to stderr. The description format is in docs/models.md.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/3dCore/Model/frame_state.h"
#include "engine/3dCore/Model/model_shapes.h"
#include "engine/3dCore/Model/object_manager.h"
#include "engine/Misc/error.h"
#include "engine/3dCore/Benchmark/shader_test.h"
#include "tools/tool_cli.h"

namespace model_tool {

const char kUsage[] =
    "usage: model build <in.txt> <out-folder>\n"
    "       model dump <file>\n"
    "       model benchmesh <out-folder>\n"
    "build: writes the model a description names (a generated shape, or\n"
    "       meshes given as vertex and face lists) into the folder; a box, arm\n"
    "       or rotor shape takes the description's first material when given.\n"
    "dump:  prints a model, key or frame-state file as text.\n"
    "benchmesh: writes the pixel-shader test's mesh BENCHMARK_mesh.xxx.\n";

// Everything Parse collects for one model. Names inside the model are plain pointers into the
// strings kept here, so this object has to outlive whatever is built from it.
struct Description {
  std::string name = "model";
  std::string shape;  // box, arm, rotor; empty for listed meshes
  float size[3] = {1, 1, 1};
  // Used for the generated shapes. The length of a model with listed bones comes from its poses
  // instead.
  int32_t frames = 30;
  StandardModelDesc model;
  // Bones make a key-framed model (N.kfr, N.key): static frames at
  // absolute places; a barrel bone turns what rides it by the entity's
  // barrel angle about its own place.
  // A pose is the bone's place and turn (degrees about x, then y, then z,
  // about its own point) from a frame on; frame 0 is the bone line's place.
  struct Pose {
    int32_t frame = 0;
    float at[3] = {0, 0, 0};
    float turn[3] = {0, 0, 0};
  };
  struct Bone {
    std::string name, parent;
    float at[3] = {0, 0, 0};
    bool barrel = false;
    std::vector<Pose> poses;
  };
  std::vector<Bone> bones;
  // Runs parallel to the model's mesh list: a mesh line adds to both, and WriteKeyframed uses one
  // index for the two. The locator list below works the same way.
  std::vector<std::string> meshBones;     // per mesh; empty: none
  std::vector<std::string> locatorBones;  // per locator
  std::deque<std::string> strings;  // storage for names the descs point at (kept in place)
  std::vector<c_FRAME_STATE_RECORD> states;
};

// Stores a copy and returns a pointer that stays valid. A deque does not move its elements when it
// grows at the end, whereas a growing vector would move short strings and leave earlier pointers
// dangling.
const char* Keep(Description& d, const std::string& s) {
  d.strings.push_back(s);
  return d.strings.back().c_str();
}

// Adds 24 vertices and 36 indices. Faces do not share corners because a corner needs a different
// normal on each of them. The first point must be the lower one on every axis, or the normals turn
// inwards.
void AddBlock(MeshDesc* mesh, const float* a, const float* b) {
  // Per face: the axis, its side (0 low, 1 high) and the two other axes in
  // an order that makes the corners run counter-clockwise seen from outside.
  static const int kFaces[6][4] = {{0, 0, 2, 1}, {0, 1, 1, 2}, {1, 0, 0, 2}, {1, 1, 2, 0}, {2, 0, 1, 0}, {2, 1, 0, 1}};
  for (const auto& f : kFaces) {
    // Take the row 0, 1, 1, 2: the plane lies across x on the high side, u is y and v is z. Since
    // y cross z points along +x, the corners run the right way round for a normal of +1.
    const int axis = f[0], u = f[2], v = f[3];
    const float plane = f[1] ? b[axis] : a[axis];
    c_VECTOR4 n{0, 0, 0, 0};
    (&n.x)[axis] = f[1] ? 1.0f : -1.0f;
    // Taken before the four corners are added, so it is the index of this face's first vertex.
    const uint16_t first = static_cast<uint16_t>(mesh->positions.size());
    const float us[4] = {a[u], b[u], b[u], a[u]}, vs[4] = {a[v], a[v], b[v], b[v]};
    for (int k = 0; k < 4; ++k) {
      c_VECTOR4 p{0, 0, 0, 1};
      (&p.x)[axis] = plane, (&p.x)[u] = us[k], (&p.x)[v] = vs[k];
      mesh->positions.push_back(p);
      mesh->normals.push_back(n);
    }
    // Two triangles share the diagonal from corner 0 to corner 2.
    for (int k : {0, 1, 2, 0, 2, 3}) mesh->indices.push_back(static_cast<uint16_t>(first + k));
  }
}

// Reads the description line by line and reports the first line it cannot use. Vertices, blocks
// and faces belong to the mesh line before them. Checks that need the whole description, such as
// bone names and face indices, follow after the loop.
bool Parse(const std::string& path, Description& d) {
  std::ifstream in(path);
  if (!in) {
    ReportError("Cannot open [%s] !", path.c_str());
    return false;
  }
  std::string line;
  int number = 0;
  // Points into the mesh list, which may move when it grows, so it is set again after each added
  // mesh.
  MeshDesc* mesh = nullptr;
  while (std::getline(in, line)) {
    ++number;
    // A hash mark cuts the line at any place, so names cannot contain one.
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream s(line);
    std::string word;
    if (!(s >> word)) continue;
    bool ok = true;
    if (word == "name") {
      ok = static_cast<bool>(s >> d.name);
    } else if (word == "shape") {
      ok = static_cast<bool>(s >> d.shape);
    } else if (word == "size") {
      ok = static_cast<bool>(s >> d.size[0] >> d.size[1] >> d.size[2]);
    } else if (word == "frames") {
      ok = static_cast<bool>(s >> d.frames) && d.frames >= 1;
    } else if (word == "material") {
      std::string name, shader, texture;
      ok = static_cast<bool>(s >> name);
      // Shader and texture are optional. A missing word leaves its string empty, and the
      // descriptor then keeps its own default.
      s >> shader >> texture;
      StandInMaterialDesc m{Keep(d, name)};
      if (!shader.empty()) m.shader = Keep(d, shader);
      if (!texture.empty()) m.texture0 = Keep(d, texture);
      if (ok) d.model.materials.push_back(m);
    } else if (word == "colour") {
      std::string name;
      float r, g, b, side = 0.0f;
      ok = static_cast<bool>(s >> name >> r >> g >> b);
      // The side amount may be missing; the read then fails without touching the 0 set above or
      // the result in ok.
      s >> side;
      StandInMaterialDesc* m = nullptr;
      // The material line has to come before its colour line. If several materials share the name,
      // the last one gets the colour.
      for (StandInMaterialDesc& e : d.model.materials)
        if (name == e.name) m = &e;
      ok = ok && m;
      if (ok) {
        m->hasTweaks = 1;
        const float colour[4] = {r, g, b, 1.0f}, amount[4] = {side, side, side, 1.0f};
        std::copy(colour, colour + 4, m->constColor);
        std::copy(amount, amount + 4, m->sideAmount);
      }
    } else if (word == "mesh") {
      std::string material;
      int32_t level = 0;
      ok = static_cast<bool>(s >> material);
      std::string bone;
      // Level and bone are optional but read in this order, so a bone can be named only after a
      // level.
      s >> level >> bone;
      d.meshBones.push_back(bone);
      d.model.meshes.emplace_back();
      mesh = &d.model.meshes.back();
      mesh->material = Keep(d, material);
      mesh->level = level;
    } else if (word == "v" && mesh) {
      // Points carry 1 and normals 0 in the fourth component. A vertex without a normal gets one
      // along +z.
      c_VECTOR4 p{0, 0, 0, 1}, n{0, 0, 1, 0};
      ok = static_cast<bool>(s >> p.x >> p.y >> p.z);
      s >> n.x >> n.y >> n.z;
      mesh->positions.push_back(p);
      mesh->normals.push_back(n);
    } else if (word == "block" && mesh) {
      // A box of six flat faces between two corners, outward normals.
      float a[3], b[3];
      // A block adds 24 vertices, and this limit keeps their indices within 16 bits.
      ok = static_cast<bool>(s >> a[0] >> a[1] >> a[2] >> b[0] >> b[1] >> b[2]) && mesh->positions.size() + 24 < 65536;
      if (ok) AddBlock(mesh, a, b);
    } else if (word == "f" && mesh) {
      int a, b, c;
      // Here the indices are only held to 16 bits. Whether the vertices exist is checked after the
      // loop, because a face line may stand before the vertices it uses.
      ok = static_cast<bool>(s >> a >> b >> c) && a >= 0 && b >= 0 && c >= 0 && a < 65536 && b < 65536 &&
           c < 65536;
      if (ok)
        for (int i : {a, b, c}) mesh->indices.push_back(static_cast<uint16_t>(i));
    } else if (word == "bone") {
      Description::Bone b;
      std::string flag;
      ok = static_cast<bool>(s >> b.name >> b.parent >> b.at[0] >> b.at[1] >> b.at[2]);
      s >> flag;
      // The last word may be "barrel" or missing; anything else is an error, so a misspelt flag
      // does not pass as an ordinary bone.
      b.barrel = flag == "barrel";
      ok = ok && (flag.empty() || b.barrel);
      // Poses, meshes, locators and children find their bone by name, so a second bone of the same
      // name is refused.
      for (const auto& other : d.bones) ok = ok && other.name != b.name;
      // The parent must be "-" for a root or a bone from an earlier line. AddKeyBones descends by
      // parent name and relies on this order.
      bool parentKnown = b.parent == "-";
      for (const auto& other : d.bones) parentKnown = parentKnown || other.name == b.parent;
      ok = ok && parentKnown;
      if (ok) d.bones.push_back(b);
    } else if (word == "pose") {
      std::string name;
      Description::Pose p;
      ok = static_cast<bool>(s >> name >> p.frame >> p.at[0] >> p.at[1] >> p.at[2]);
      // Up to three turns, each a number.
      std::string turn;
      // The end pointer must reach the end of the word, so "12x" is refused rather than read as
      // 12. A fourth word fails the count before it could be stored past the array.
      for (int k = 0; ok && s >> turn; ++k) {
        char* end = nullptr;
        ok = k < 3;
        if (ok) p.turn[k] = std::strtof(turn.c_str(), &end);
        ok = ok && end && *end == 0;
      }
      Description::Bone* bone = nullptr;
      for (auto& b : d.bones)
        if (b.name == name) bone = &b;
      // Poses come after their bone, in rising frames from frame 1.
      ok = ok && bone && !bone->barrel && p.frame >= 1 && p.frame < BONE_MAX_FRAMES &&
           (bone->poses.empty() || bone->poses.back().frame < p.frame);
      if (ok) bone->poses.push_back(p);
    } else if (word == "locator") {
      std::string name, bone;
      float x, y, z;
      ok = static_cast<bool>(s >> name >> x >> y >> z);
      s >> bone;
      // Added for each locator, even with an empty name, to keep this list in step with the
      // model's locators.
      d.locatorBones.push_back(bone);
      LocatorDesc l;
      l.name = Keep(d, name);
      l.matrix = ModelTranslation(x, y, z);
      l.pivot.SetIdentity();
      d.model.locators.push_back(l);
    } else if (word == "light") {
      // light <name> point|spot <x y z> <direction x y z> <r g b> <range> [<phi> [<theta>]]
      std::string name, type;
      float p[3], dir[3];
      LightDesc l;
      ok = static_cast<bool>(s >> name >> type >> p[0] >> p[1] >> p[2] >> dir[0] >> dir[1] >> dir[2] >> l.diffuse.x >>
                             l.diffuse.y >> l.diffuse.z >> l.range) &&
           (type == "point" || type == "spot") && l.range > 0.0f;
      // Only spot lights have cone angles. The outer one is required, in radians, and must lie
      // between 0 and a quarter turn.
      if (ok && type == "spot") {
        ok = static_cast<bool>(s >> l.phi) && l.phi > 0.0f && l.phi < 1.5707964f;
        // The inner angle is optional: with 0.8 given as the outer one it is 0.4, unless another
        // number follows.
        l.theta = l.phi * 0.5f;
        s >> l.theta;
      }
      const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
      // A zero direction cannot be brought to length 1, so it is refused before the division
      // below.
      ok = ok && length > 0.0f;
      if (ok) {
        // Lights shine along their matrix's -z: the third row is the reversed
        // direction, the other two complete it.
        const c_VECTOR4 back = Vec4(-dir[0] / length, -dir[1] / length, -dir[2] / length);
        // The helper axis must not be parallel to the direction, or the cross product vanishes. It
        // is z in general, and x when the light points nearly along z: direction (0, 0, -1) gives
        // back.z = 1 and so takes x.
        c_VECTOR4 x = Cross3(std::fabs(back.z) < 0.9f ? Vec4(0, 0, 1) : Vec4(1, 0, 0), back);
        // The cross product is shorter than 1 unless the axes are at right angles. The next one
        // needs no such step, as its two factors are perpendicular and of length 1.
        x.Normalize3(x);
        const c_VECTOR4 y = Cross3(back, x);
        l.type = type == "spot" ? LIGHT_READ_SPOT : LIGHT_READ_POINT;
        l.name = Keep(d, name);
        l.world.SetIdentity();
        const c_VECTOR4 rows[3] = {x, y, back};
        for (int r = 0; r < 3; ++r) l.world.m[r][0] = rows[r].x, l.world.m[r][1] = rows[r].y, l.world.m[r][2] = rows[r].z;
        // The fourth row holds the light's place, the rows above it the three axes.
        l.world.m[3][0] = p[0], l.world.m[3][1] = p[1], l.world.m[3][2] = p[2];
        d.model.lights.push_back(l);
      }
    } else if (word == "box") {
      c_AABB b{{0, 0, 0, 0}, {0, 0, 0, 0}};
      ok = static_cast<bool>(s >> b.min.x >> b.min.y >> b.min.z >> b.max.x >> b.max.y >> b.max.z);
      d.model.boxes.push_back(b);
    } else if (word == "state") {
      c_FRAME_STATE_RECORD r;
      std::string name;
      ok = static_cast<bool>(s >> name >> r.From >> r.To);
      s >> r.Loopable;
      // Longer names are cut to fit the record's fixed field, and the text is closed with a zero
      // in any case.
      std::snprintf(r.Name, sizeof(r.Name), "%s", name.c_str());
      d.states.push_back(r);
    } else {
      // Reached for unknown words, and also for v, block and f lines that come before the first
      // mesh line.
      ok = false;
    }
    if (!ok) {
      ReportError("%s:%i: cannot read [%s] !", path.c_str(), number, line.c_str());
      return false;
    }
  }
  // An empty name passes, since the bone is optional for meshes and locators.
  auto known = [&](const std::string& bone) {
    if (bone.empty()) return true;
    for (const auto& b : d.bones)
      if (b.name == bone) return true;
    return false;
  };
  for (const std::string& bone : d.meshBones)
    if (!known(bone)) {
      ReportError("%s: mesh on unknown bone [%s] !", path.c_str(), bone.c_str());
      return false;
    }
  for (const std::string& bone : d.locatorBones)
    if (!known(bone)) {
      ReportError("%s: locator on unknown bone [%s] !", path.c_str(), bone.c_str());
      return false;
    }
  // Of the writing paths in Build, only the one for listed meshes without bones hands the lights
  // on. The others would drop them silently.
  if (!d.model.lights.empty() && (!d.bones.empty() || !d.shape.empty())) {
    ReportError("%s: lights need a model of listed meshes without bones !", path.c_str());
    return false;
  }
  // Now that all vertices are known, each face index must point at one of its own mesh.
  for (const MeshDesc& m : d.model.meshes)
    for (uint16_t i : m.indices)
      if (i >= m.positions.size()) {
        ReportError("%s: face index %i beyond %zu vertices !", path.c_str(), i, m.positions.size());
        return false;
      }
  return true;
}

// Returns null for a name that is not listed. After Parse this can only mean that no bone was
// named, and WriteKeyframed then takes the first one.
const Description::Bone* FindBone(const Description& d, const std::string& name) {
  for (const auto& b : d.bones)
    if (b.name == name) return &b;
  return nullptr;
}

// Frames of the model's animation: one past its last pose (1 when still).
int32_t PoseFrames(const Description& d) {
  // Frames count from 0, so a last pose at frame 29 makes 30 frames.
  int32_t frames = 1;
  for (const auto& b : d.bones)
    if (!b.poses.empty()) frames = std::max(frames, b.poses.back().frame + 1);
  return frames;
}

c_MATRIX PoseMatrix(const Description::Pose& p) {
  constexpr float kRadians = 3.14159265f / 180.0f;
  c_MATRIX turn[3];
  turn[0].SetAxisRotation(p.turn[0] * kRadians, 1, 0, 0);
  turn[1].SetAxisRotation(p.turn[1] * kRadians, 0, 1, 0);
  turn[2].SetAxisRotation(p.turn[2] * kRadians, 0, 0, 1);
  // The left factor acts first: the turns happen about the origin, and the translation then
  // carries the result to the bone's place. With the translation first, the bone would swing
  // around the model's origin.
  return ModelMul(ModelMul(ModelMul(turn[0], turn[1]), turn[2]), ModelTranslation(p.at[0], p.at[1], p.at[2]));
}

// Builds the bone tree from the flat list by calling itself for the children of each bone it adds.
// The results point at names inside the description and the locators, which must outlive them.
void AddKeyBones(const Description& d, const std::string& parent, std::vector<KeyBoneDesc>& out,
                 const std::vector<std::pair<std::string, const LocatorDesc*>>& riders) {
  for (const auto& b : d.bones) {
    if (b.parent != parent) continue;
    KeyBoneDesc k;
    k.name = b.name.c_str();
    // Frame 0 comes from the bone line itself, which is why Parse accepts poses from frame 1 on.
    k.keys.push_back(c_BONE_KEY{0, ModelTranslation(b.at[0], b.at[1], b.at[2])});
    // Keys are places in the model's space; what rides the bone keeps its
    // offset from the bone's point.
    for (const auto& p : b.poses) k.keys.push_back(c_BONE_KEY{p.frame, PoseMatrix(p)});
    // All listed bones get the length of the whole model, also those without poses, so they run
    // over the same span.
    k.numFrames = PoseFrames(d);
    // The children must be complete before the bone is copied into the output list at the end of
    // the loop.
    AddKeyBones(d, b.name, k.children, riders);
    // A locator on a barrel bone rides a bone of its own at its place.
    for (const auto& [bone, l] : riders)
      if (bone == b.name) {
        KeyBoneDesc r;
        r.name = l->name;
        r.keys.push_back(c_BONE_KEY{0, l->matrix});
        k.children.push_back(r);
      }
    out.push_back(k);
  }
}

// Writes a key file and the model that refers to it. The description must have at least one bone,
// since the first one serves as the default; Build calls this only in that case. Returns 0 on
// failure.
int WriteKeyframed(Description& d, const std::string& folder, const std::string& modelFile) {
  // The model stores the key file's name without the folder; the folder is added only for writing.
  // This string must live until the model is written, as the model points at it.
  const std::string keys = d.name + ".key";
  KeyframedModelDesc model;
  model.keysFile = keys.c_str();
  model.materials = d.model.materials;
  model.boxes = d.model.boxes;
  for (size_t i = 0; i < d.model.meshes.size(); ++i) {
    KeyframedMeshDesc m;
    m.mesh = d.model.meshes[i];
    const Description::Bone* bone = FindBone(d, d.meshBones[i]);
    if (!bone) bone = &d.bones.front();
    m.bone = bone->name.c_str();
    // The mesh is marked as turning with the barrel and names the bone it turns about.
    if (bone->barrel) m.barrel = 1, m.mesh.barrelName = bone->name.c_str();
    model.meshes.push_back(m);
  }
  // Pairs a barrel bone's name with a locator riding it. The pointers go to the description's own
  // locators, not to the copy in the loop, which is gone after each round.
  std::vector<std::pair<std::string, const LocatorDesc*>> riders;
  for (size_t i = 0; i < d.model.locators.size(); ++i) {
    LocatorDesc l = d.model.locators[i];
    const Description::Bone* bone = FindBone(d, d.locatorBones[i]);
    if (!bone) bone = &d.bones.front();
    if (bone->barrel) {
      // The locator gets a bone of its own under its own name, so a listed bone of that name would
      // make the reference ambiguous.
      if (FindBone(d, l.name)) {
        ReportError("Locator [%s] on a barrel needs a name no bone has !", l.name);
        return 0;
      }
      riders.emplace_back(bone->name, &d.model.locators[i]);
      l.bone = l.name, l.barrel = 1, l.barrelName = bone->name.c_str();
    } else {
      l.bone = bone->name.c_str();
    }
    model.locators.push_back(l);
  }
  std::vector<KeyBoneDesc> roots;
  AddKeyBones(d, "-", roots, riders);
  // The keys are written first, and the model is not written when that fails.
  return WriteKeyFile((folder + keys).c_str(), roots) && WriteKeyframedModel(modelFile.c_str(), model);
}

// A box, arm or rotor drawn with the description's first material (its shader and
// colour) in place of the shape's stand-in, which asks for vertex colours.
bool WriteShapeWithMaterial(const Description& d, const std::string& folder) {
  // The caller makes sure that a material exists. Further ones in the description are not used for
  // shapes.
  const StandInMaterialDesc& material = d.model.materials.front();
  if (d.shape == "box") {
    StandardModelDesc model = MakeBoxModel(d.size[0], d.size[1], d.size[2]);
    // The shape's own material list is replaced, so every mesh has to be pointed at the new name
    // or it would refer to a material that is gone.
    model.materials = {material};
    for (MeshDesc& mesh : model.meshes) mesh.material = material.name;
    return WriteStandardModel((folder + d.name + ".std").c_str(), model);
  }
  if (d.shape == "rotor") {
    const std::string keys = d.name + ".key";
    KeyframedModelDesc model = MakeRotorModel(keys.c_str());
    model.materials = {material};
    for (KeyframedMeshDesc& mesh : model.meshes) mesh.mesh.material = material.name;
    // Each file is written only if the one before it succeeded, so a failure can leave the key
    // file without its model.
    return WriteKeyFile((folder + keys).c_str(), MakeRotorKeys(d.frames)) &&
           WriteKeyframedModel((folder + d.name + ".kfr").c_str(), model);
  }
  if (d.shape == "arm") {
    // Skinned on the processor: the shader is handed posed positions and
    // normals, as for a still mesh.
    const std::string keys = d.name + ".key";
    SkinModelDesc model = MakeArmSkin(keys.c_str(), false);
    model.materials = {material};
    // A skinned model's bounds are its bones' places: a box line gives
    // the whole arm its extents.
    model.boxes = d.model.boxes;
    for (SkinObjectDesc& object : model.objects)
      for (SkinMeshDesc& mesh : object.meshes) mesh.mesh.material = material.name;
    return WriteKeyFile((folder + keys).c_str(), MakeArmKeys(d.frames)) &&
           WriteSkinModel((folder + d.name + ".skn").c_str(), model) &&
           WriteFrameStateFile((folder + d.name + ".skn.fstate").c_str(), MakeArmStates(d.frames));
  }
  ReportError("Shape [%s] takes no material !", d.shape.c_str());
  return false;
}

// Turns a description into files: a named shape comes first, then meshes with bones, then plain
// meshes. The folder is taken by value because a closing slash may be added; an empty folder stays
// empty and means the current one.
int Build(const std::string& in, std::string folder) {
  Description d;
  if (!Parse(in, d)) return 1;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::string modelFile;
  if (!d.shape.empty()) {
    // A material in the description selects the variant that replaces the shape's own; without one
    // the stock shape is written.
    if (!d.model.materials.empty() ? !WriteShapeWithMaterial(d, folder)
                                   : !WriteShape(d.shape, folder, d.name, d.size[0], d.size[1], d.size[2], d.frames)) {
      ReportError("Cannot write shape [%s] into [%s] !", d.shape.c_str(), folder.c_str());
      return 1;
    }
    // Has to match the file the shape was written to, because the name of the frame-state file is
    // derived from it.
    modelFile = folder + d.name + (d.shape == "box" ? ".std" : d.shape == "arm" ? ".skn" : ".kfr");
  } else {
    if (d.model.meshes.empty()) {
      ReportError("%s: no shape and no meshes !", in.c_str());
      return 1;
    }
    if (!d.bones.empty()) {
      modelFile = folder + d.name + ".kfr";
      if (!WriteKeyframed(d, folder, modelFile)) return 1;
    } else {
      modelFile = folder + d.name + ".std";
      if (!WriteStandardModel(modelFile.c_str(), d.model)) return 1;
    }
  }
  // Comes after the model on purpose: an arm with a material has already written a state file of
  // this name, and states listed in the description replace it.
  if (!d.states.empty() && !WriteFrameStateFile((modelFile + ".fstate").c_str(), d.states)) return 1;
  return 0;
}

void DumpBone(const c_BONE& bone, int depth) {
  // The width argument pads an empty string, which indents by two blanks per level: a bone at
  // depth 2 starts after four.
  std::printf("%*sbone %s frames %i keys %zu\n", depth * 2, "", bone.Name, bone.NumFrames, bone.Keys.size());
  for (const auto& child : bone.Children) DumpBone(*child, depth + 1);
}

void DumpParts(c_GEOM_OBJECT* model) {
  for (int32_t i = 0; i < model->GetLocatorCount(nullptr); ++i)
    std::printf("locator %s\n", model->GetLocatorName(nullptr, i));
  for (int32_t i = 0; i < model->GetBoxCount(nullptr); ++i) {
    c_AABB b;
    model->GetBox(b, nullptr, i);
    std::printf("box %g %g %g %g %g %g\n", b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z);
  }
}

// Picks the reader by the file's extension, in any letter case, and treats all else as a model.
// There is one way out, so the manager is shut down after each kind of file, also when loading
// fails.
int Dump(const std::string& path) {
  c_OBJECT_MANAGER::Init();
  int result = 0;
  if (EndsWithNoCase(path.c_str(), ".key")) {
    c_BONES_BASE keys(path.c_str());
    // A failed load sets the exit code; the loop after it still prints whatever roots are there.
    if (!keys.IsLoaded()) result = 1;
    for (const auto& root : keys.Roots) DumpBone(*root, 0);
  } else if (EndsWithNoCase(path.c_str(), ".fstate")) {
    c_FRAME_STATE* state = c_FRAME_STATE::Load(path.c_str());
    for (const c_FRAME_STATE_RECORD& r : state->Records)
      std::printf("state %s %g %g %i\n", r.Name, r.From, r.To, r.Loopable);
    delete state;
  } else if (c_GEOM_OBJECT* model = c_OBJECT_MANAGER::LoadModel(path.c_str(), 0)) {
    std::printf("model type %i\n", model->m_modelType);
    // The kinds of model keep their meshes in different lists, so each cast is tried in turn and
    // only a matching one prints.
    if (auto* std = dynamic_cast<c_STANDARD_MODEL*>(model))
      for (c_RAWMESH* m : std->GetMeshes())
        std::printf("mesh lod %i vertices %u indices %u\n", m->GetDetailLevel(), m->m_vertexCount, m->m_indexCount);
    if (auto* kfr = dynamic_cast<c_KEYFRAMED_OBJECT*>(model))
      for (c_RAWMESH* m : kfr->GetMeshes())
        std::printf("mesh lod %i vertices %u indices %u\n", m->GetDetailLevel(), m->m_vertexCount, m->m_indexCount);
    if (auto* skin = dynamic_cast<c_SKIN*>(model))
      for (c_SKINED_MESH* m : skin->GetSharedMeshes())
        std::printf("skinned mesh lod %i vertices %i indices %i bones %i %s\n", m->LodLevel, m->VertexCount,
                    m->IndexCount, m->BoneCount, m->IsHardware() ? "gpu" : "cpu");
    DumpParts(model);
    // The model is deleted while the manager is still running, before the shutdown below.
    delete model;
  } else {
    result = 1;
  }
  c_OBJECT_MANAGER::Shutdown();
  return result;
}

}  // namespace model_tool

int main(int argc, char** argv) {
  toolcli::Start("model", &argc, argv);
  if (toolcli::AsksForHelp(argc, argv)) {
    std::fputs(model_tool::kUsage, stdout);
    return 0;
  }
  // Handled before the general tests, because here the second word is an output folder and the
  // check for an input file would be wrong for it.
  if (argc == 3 && std::strcmp(argv[1], "benchmesh") == 0) {
    if (!toolcli::CheckOutputFolder(argv[2])) return 1;
    const std::vector<uint8_t> bytes = WriteShaderTestMesh(MakeShaderTestMesh(24, 12));
    const std::string out = std::string(argv[2]) + "/BENCHMARK_mesh.xxx";
    FILE* file = std::fopen(out.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
      if (file) std::fclose(file);
      return toolcli::PrintError("cannot write %s", out.c_str());
    }
    // Buffered data may reach the disk only on closing, so a failure here is reported like a
    // failed write.
    return std::fclose(file) == 0 ? 0 : toolcli::PrintError("cannot write %s", out.c_str());
  }
  // Build and dump both name their input as the second word, so it is checked before the command
  // is looked at.
  if ((argc == 3 || argc == 4) && !toolcli::CheckInput(argv[2], toolcli::kInputNotEmpty)) return 1;
  if (argc == 4 && !toolcli::CheckOutputFolder(argv[3])) return 1;
  if (argc == 4 && std::strcmp(argv[1], "build") == 0) return model_tool::Build(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return model_tool::Dump(argv[2]);
  std::fputs(model_tool::kUsage, stderr);
  // A wrong command line ends with 2, failed work with 1.
  return 2;
}
