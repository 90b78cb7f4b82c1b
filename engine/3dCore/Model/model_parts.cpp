/*
 * Loads the locators, extra boxes and lights of a model file, gives each instance its own copies
 * of the lights, and moves those copies with the model. Read fills the lists and finds the bone
 * each light follows. InitInstance then attaches the clones, and PlaceLights later pairs them with
 * the templates by index, so the order of both lists matters. The write functions produce the same
 * numbered blocks that Read looks for.
 */
#include "engine/3dCore/Model/model_parts.h"

#include <algorithm>
#include <cstring>

#include "engine/3dCore/Model/geom_object.h"
#include "engine/3dCore/Model/model_material.h"
#include "engine/Misc/error.h"
#include "engine/Parser/texparser.h"

// Boxes and lights are appended, and a failure leaves the entries read so far in the lists, so a
// caller that gets 0 should not use them.
int32_t c_MODEL_PARTS::Read(TexParser* parser, const c_BONES_BASE* keys) {
  if (!ReadLocatorBlock(parser, keys, Locators)) return 0;
  // A file without this block is valid and simply has no extra boxes.
  if (parser->HasBlock(-11)) {
    if (!parser->EnterBlock(-11)) {
      ReportError(nullptr);
      return 0;
    }
    int32_t count = 0;
    int32_t ok = parser->GetInt("BBoxesNum", &count, 1) && count >= 0;
    for (int32_t h = 0; ok && h < count; ++h) {
      if (!parser->EnterBlock(h)) {
        ReportError(nullptr);
        ok = 0;
        break;
      }
      c_AABB box{{0, 0, 0, 0}, {0, 0, 0, 0}};
      ok = parser->GetVector("BBoxMIN", &box.min.x, 1) && parser->GetVector("BBoxMAX", &box.max.x, 1);
      parser->LeaveBlock();
      if (ok) Boxes.push_back(box);
    }
    // Left before ok is tested, so the parser's block depth is right on failure too.
    parser->LeaveBlock();
    if (!ok) return 0;
  }
  if (parser->HasBlock(-10)) {
    if (!parser->EnterBlock(-10)) {
      ReportError(nullptr);
      return 0;
    }
    int32_t count = 0;
    int32_t ok = parser->GetInt("NumLights", &count, 1) && count >= 0;
    for (int32_t e = 0; ok && e < count; ++e) {
      c_ENTITY_LIGHT* light = c_ENTITY_LIGHT::Read(parser, e);
      if (!light) {
        ok = 0;
        break;
      }
      Lights.emplace_back(light);
      c_BONE* node = nullptr;
      // A missing bone is reported but does not fail the load: the light keeps a null node and
      // follows the world matrix instead.
      if (keys) {
        node = keys->FindBone(light->GetName());
        if (!node) ReportError("Cannot find node reference [%s] !", light->GetName());
      }
      // Pushed once for each light, null included, to keep LightNodes and Lights in step by index.
      LightNodes.push_back(node);
    }
    parser->LeaveBlock();
    if (!ok) return 0;
  }
  return 1;
}

// Gives the first match, or -1 for a null or unknown name; Locator(-1) in turn gives null.
int32_t c_MODEL_PARTS::FindLocator(const char* name) const {
  if (!name) return -1;
  for (size_t i = 0; i < Locators.size(); ++i)
    if (std::strcmp(Locators[i]->Name, name) == 0) return static_cast<int32_t>(i);
  return -1;
}

void c_MODEL_PARTS::InitInstance(c_GEOM_INSTANCE* instance) const {
  // PlaceLights takes m_attached[i] to be the copy of Lights[i], so the lights have to be the
  // first things attached.
  for (auto& light : Lights) instance->AddAttached(light->Clone());
}

void c_MODEL_PARTS::PlaceLights(c_GEOM_INSTANCE* instance, const c_MATRIX& world, bool pivotWithBone) const {
  // Anything attached after the lights is left alone, and an instance with fewer entries is not
  // read past its end.
  const size_t n = std::min(Lights.size(), instance->m_attached.size());
  for (size_t i = 0; i < n; ++i) {
    const c_ENTITY_LIGHT& light = *Lights[i];
    c_ENTITY* copy = instance->m_attached[i];
    const c_BONE* node = i < LightNodes.size() ? LightNodes[i] : nullptr;
    c_VECTOR4 position, direction;
    if (node) {
      // Bind is applied first, then the bone's current pose, then the optional pivot, and the
      // world matrix last. Changing the order would turn or shift the light about the wrong
      // origin.
      c_MATRIX m = ModelMul(node->Bind, node->Current);
      if (pivotWithBone) m = ModelMul(m, light.GetPivotMatrix());
      m = ModelMul(m, world);
      // The position is taken from the translation row, so it must be read before that row is
      // cleared below.
      position = Vec4(m.m[3][0], m.m[3][1], m.m[3][2]);
      // A light on a bone shines along its local -Z. With identity matrices and a world
      // translation of (5, 0, 0), it sits at (5, 0, 0) and still points to (0, 0, -1).
      const c_VECTOR4 down = Vec4(0, 0, -1);
      m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
      m.TransformDirection(down, direction);
    } else {
      // Without a bone, the template's own position and direction are carried by the world matrix.
      // The template itself is not changed, so repeated calls do not add up.
      c_VECTOR4 p, d;
      const_cast<c_ENTITY_LIGHT&>(light).GetPosition(p);
      const_cast<c_ENTITY_LIGHT&>(light).GetDirection(d);
      world.TransformPoint(p, position);
      world.TransformDirection(d, direction);
    }
    direction.w = 0.0f;
    // Scale in the matrices may have changed the length of the direction.
    direction.Normalize3(direction);
    position.w = 0.0f;
    copy->SetPosition(position);
    copy->SetDirection(direction);
  }
}

void WriteBoxBlock(TexParser* w, const std::vector<c_AABB>& boxes) {
  // No block is written for an empty list; Read accepts its absence.
  if (boxes.empty()) return;
  w->BeginBlock(-11);
  const auto count = static_cast<int32_t>(boxes.size());
  w->PutInt("BBoxesNum", &count);
  for (int32_t h = 0; h < count; ++h) {
    w->BeginBlock(h);
    w->PutVector("BBoxMIN", &boxes[static_cast<size_t>(h)].min.x);
    w->PutVector("BBoxMAX", &boxes[static_cast<size_t>(h)].max.x);
    w->EndBlock();
  }
  w->EndBlock();
}

void WriteLightBlock(TexParser* w, const std::vector<LightDesc>& lights) {
  if (lights.empty()) return;
  w->BeginBlock(-10);
  const auto count = static_cast<int32_t>(lights.size());
  w->PutInt("NumLights", &count);
  for (int32_t e = 0; e < count; ++e) {
    const LightDesc& l = lights[static_cast<size_t>(e)];
    c_MATRIX identity;
    identity.SetIdentity();
    const c_VECTOR4 zero = Vec4(0, 0, 0, 0);
    const float zeroF = 0.0f;
    w->BeginBlock(e);
    w->PutInt("LightType", &l.type);
    w->PutString("Name", l.name);
    w->PutMatrix("WMatrix", &l.world.m[0][0]);
    // The pivot is written as identity, so pivotWithBone makes no difference to a light written
    // here.
    w->PutMatrix("PivotMatrix", &identity.m[0][0]);
    w->PutVector("Ambient", &zero.x);
    w->PutVector("Diffuse", &l.diffuse.x);
    w->PutVector("Specular", &zero.x);
    w->PutFloat("LightRange", &l.range);
    w->PutFloat("LightFalloff", &zeroF);
    // The cone angles are written for every light type; they are 0 unless the caller sets them.
    w->PutFloat("LightTheta", &l.theta);
    w->PutFloat("LightPhi", &l.phi);
    w->EndBlock();
  }
  w->EndBlock();
}

void WriteModelTail(TexParser* writer, const std::vector<StandInMaterialDesc>& materials,
                    const std::vector<LocatorDesc>& locators, const std::vector<c_AABB>& boxes,
                    const std::vector<LightDesc>& lights) {
  // Written even with no materials, as a count of 0, so that ModelGetMaterial can still enter the
  // block.
  writer->BeginBlock(-12);
  WriteStandInMaterials(writer, materials.data(), static_cast<int32_t>(materials.size()));
  writer->EndBlock();
  WriteLocatorBlock(writer, locators);
  WriteBoxBlock(writer, boxes);
  WriteLightBlock(writer, lights);
}
