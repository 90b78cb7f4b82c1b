// The viewer's fixture scene: a block on a ground plane under a tilted sun,
// drawn by the renderer with two small effects that cast and receive the
// shadow map. Used by the viewer tool and the renderer's image tests.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Entity/entity_object.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Material/Material.h"
#include "engine/3dCore/Render/renderer.h"

namespace viewer_scene {

// Caster: shaded by its normal; its shadow pass writes light depth to green.
inline const char kBlockEffect[] = R"(
bool FVF_RequestNormal = true;
float4x4 IN_WorldViewProj;
technique RenderMain {
  pass p0 {
    ZEnable = true; ZWriteEnable = true; ZFunc = LessEqual; CullMode = None;
    VertexShader = glsl {
      out float shade;
      void main() {
        gl_Position = IN_WorldViewProj * iPosition;
        shade = 0.45 + 0.35 * abs(iNormal.z) + 0.2 * abs(iNormal.x);
      }
    };
    PixelShader = glsl { in float shade; void main() { oColor = vec4(0.9 * shade, 0.3 * shade, 0.2 * shade, 1.0); } };
  }
}
technique RenderShadow {
  pass s0 {
    ZEnable = true; ZWriteEnable = true; ZFunc = LessEqual; CullMode = None;
    VertexShader = glsl { out float depth; void main() { gl_Position = IN_WorldViewProj * iPosition; depth = gl_Position.z / gl_Position.w; } };
    PixelShader = glsl { in float depth; void main() { oColor = vec4(0.0, depth, 0.0, 1.0); } };
  }
}
)";

// Receiver: darkened where the map holds a nearer caster.
inline const char kGroundEffect[] = R"(
bool FVF_RequestNormal = true;
float4x4 IN_WorldViewProj;
float4x4 IN_ShadowMatrix;
texture IN_ShadowTexture;
technique RenderMain {
  pass p0 {
    ZEnable = true; ZWriteEnable = true; ZFunc = LessEqual; CullMode = None;
    Texture[0] = IN_ShadowTexture; MinFilter[0] = Point; MagFilter[0] = Point;
    VertexShader = glsl {
      out vec4 sc;
      void main() { vec4 clip = IN_WorldViewProj * iPosition; gl_Position = clip; sc = IN_ShadowMatrix * clip; }
    };
    PixelShader = glsl {
      in vec4 sc;
      void main() {
        vec3 p = sc.xyz / sc.w;
        float lit = 1.0;
        if (p.x > 0.01 && p.x < 0.99 && p.y > 0.01 && p.y < 0.99 && p.z > texture(IN_ShadowTexture, p.xy).g + 0.04)
          lit = 0.45;
        oColor = vec4(vec3(0.75, 0.8, 0.65) * lit, 1.0);
      }
    };
  }
}
)";

// Geometry kept in ordinary memory and handed to the device at each draw, with no vertex buffer to
// create or restore. Scene::Build fills in the vertices, the box and the material.
class Mesh : public c_MATERIAL_MESH {
 public:
  int32_t IsCulled() override { return 0; }
  int32_t TakesObjectLights() override { return 0; }
  // A count of 0 with a null pointer says that the mesh has no skin matrices.
  const c_MATRIX* GetSkinMatrices(int32_t* count) override {
    *count = 0;
    return nullptr;
  }
  const c_AABB& GetBoundingBox() override { return box; }
  c_MATERIAL* GetMaterial() override { return material; }
  void Draw(DWORD fvf, int32_t type) override {
    IDirect3DDevice9* d = D3DInterface::GetDevice();
    d->SetFVF(fvf);
    // A vertex is 6 floats, so the stride is 24 bytes and a triangle takes 18 floats. The block's
    // six quads give 6 * 36 = 216 floats, or 12 triangles. The count holds only for a triangle
    // list, and the fvf must describe a position followed by a normal.
    d->DrawPrimitiveUP((D3DPRIMITIVETYPE)type, (UINT)(vertices.size() / 18), vertices.data(), 24);
  }
  // Position and normal per vertex, triangle list.
  void AddQuad(const float a[3], const float b[3], const float c[3], const float e[3], const float n[3]) {
    // Splits the quad along the diagonal from a to c into the triangles a b c and a c e. The
    // corners must therefore be given in order round the edge. All six vertices get the same
    // normal, which shades the face flat.
    for (const float* p : {a, b, c, a, c, e}) {
      vertices.insert(vertices.end(), p, p + 3);
      vertices.insert(vertices.end(), n, n + 3);
    }
  }
  std::vector<float> vertices;
  // AddQuad does not grow the box, so whoever adds geometry must set it to match.
  c_AABB box{};
  // Mesh does not release this; Scene::Destroy does.
  c_MATERIAL* material = nullptr;
};

// A motionless model with one mesh, no animation and no locators. The renderer reaches the mesh
// through the functions that InstallHooks sets, which cast the base pointer back to this type.
class Instance : public c_MODEL_INSTANCE {
 public:
  // Does nothing, because the instances are members of Scene and not heap objects; an entity that
  // lets go of one must not free it.
  void Release() override {}
  int32_t GetModelType() override { return 1; }
  void Animate() override {}
  void Update() override {}
  void SetCastsShadow(int32_t c) override { casts = c; }
  float IntersectRay(const c_RAY&) override { return -1.0f; }
  float GetStateLength(const char*) override { return 0.0f; }
  float GetStateStart(const char*) override { return 0.0f; }
  void SetStampData(int32_t, int32_t, const uint16_t*) override {}
  void SetText(const char*, int32_t) override {}
  EntityChildList& GetAttachedEntities() override { return children; }
  // With no locators there is no valid index for GetLocatorMatrix, which returns its member just
  // to have a reference to give.
  int32_t GetLocatorCount() override { return 0; }
  const c_MATRIX& GetLocatorMatrix(int32_t) override { return identity; }
  Mesh mesh;
  // Read by the castsShadow hook. Build sets it to 0 for the ground, which only receives the
  // shadow.
  int32_t casts = 1;
  EntityChildList children;
  c_MATRIX identity{};
};

// The scene's sky: a plain colour, drawn as the game draws its sky, through
// the renderer's sky hook into whatever target the view is drawn into. A clear
// of the back buffer alone would be lost in the post-effect modes, which draw
// the view into the scene target and then cover the back buffer with it.
class Sky : public c_LEVEL_ATMOSPHERE {
 public:
  // Alpha FF, red 60, green 80, blue A0. Scene::Render clears the back buffer with the same
  // colour, so sky and background match.
  static constexpr D3DCOLOR kColour = 0xFF6080A0u;
  static void Draw(c_LEVEL_ATMOSPHERE*, const c_MATRIX&, const c_MATRIX&, int32_t) {
    // Clears colour only, in the target that is bound at the time. The depth buffer keeps its
    // contents, as D3DCLEAR_ZBUFFER is not given.
    D3DInterface::GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, kColour, 1.0f, 0);
  }
  void FrameStep() override {}
  void SetFogRange(float, float) override {}
  void SetEnabled(int32_t) override {}
  void SetSunDirection(const c_VECTOR4&) override {}
  c_VECTOR4 GetSunDirection() override { return c_VECTOR4{0, 0, -1, 0}; }
  c_VECTOR4 GetSunAmbient() override { return c_VECTOR4{}; }
  c_VECTOR4 GetSunDiffuse() override { return c_VECTOR4{1, 1, 1, 1}; }
  void SetSunAmbient(const c_VECTOR4&) override {}
  void SetSunDiffuse(const c_VECTOR4&) override {}
  void SetSkySuppressed(int32_t) override {}
  void OnLostDevice() override {}
  void OnResetDevice() override {}
};

// A slot that carries an instance from Build to the factory hook, whose own arguments do not say
// which of the two is wanted. It returns a reference so that Build can assign to it.
inline Instance*& NextInstance() {
  static Instance* next = nullptr;
  return next;
}

// Fills global tables shared with the renderer and the entity code, so one scene at a time can be
// in use. Scene::Destroy puts the tables back to their defaults.
inline void InstallHooks() {
  g_EntityObjectFactory.createInstance = [](c_ENTITY*, const char*, int32_t) -> c_MODEL_INSTANCE* {
    return NextInstance();
  };
  RendererModelHooks& h = g_RendererModelHooks;
  // Starts from an empty table, so hooks left by earlier code do not stay beside the ones set
  // here.
  h = RendererModelHooks{};
  // The cast is valid because the factory above hands out nothing but Instance objects.
  h.getBoundingBox = [](c_MODEL_INSTANCE* i, c_AABB* out) { *out = static_cast<Instance*>(i)->mesh.box; };
  h.getMeshCount = [](c_MODEL_INSTANCE*) { return 1; };
  h.getMesh = [](c_MODEL_INSTANCE* i, int32_t, c_AABB* b, c_MATRIX* w, c_MATRIX* n, float* a) -> c_MATERIAL_MESH* {
    Mesh* m = &static_cast<Instance*>(i)->mesh;
    *b = m->box;
    // The vertices are already in world units and the entities are not moved, so both matrices are
    // the identity. Moving a model would need real matrices here and in getShadowMesh.
    w->SetIdentity();
    n->SetIdentity();
    *a = 1.0f;
    return m;
  };
  h.castsShadow = [](c_MODEL_INSTANCE* i) { return static_cast<Instance*>(i)->casts; };
  h.getShadowMeshCount = [](c_MODEL_INSTANCE*) { return 1; };
  h.getShadowMesh = [](c_MODEL_INSTANCE* i, int32_t, c_MATRIX* w, c_MATRIX* n) -> c_MATERIAL_MESH* {
    w->SetIdentity();
    n->SetIdentity();
    // The shadow pass draws the same mesh as the main pass; the index is ignored because the count
    // is 1.
    return &static_cast<Instance*>(i)->mesh;
  };
}

// Needs the device, the data path (with the two effects written by
// WriteEffects under "efx/"), the material manager and the renderer.
class Scene {
 public:
  // The "efx" folder must exist already, as fopen does not create it. Files of the same name are
  // overwritten, and the first one that cannot be opened ends the loop with false.
  static bool WriteEffects(const std::string& dataRoot) {
    for (auto [name, text] : {std::pair<const char*, const char*>{"block.efx", kBlockEffect}, {"ground.efx", kGroundEffect}}) {
      FILE* f = std::fopen((dataRoot + "/efx/" + name).c_str(), "wb");
      if (!f) return false;
      std::fputs(text, f);
      std::fclose(f);
    }
    return true;
  }

  void Build() {
    // The hooks must be in place before the entities are made below, since the factory supplies
    // their model instances.
    InstallHooks();
    g_RendererAtmosphereHooks = RendererAtmosphereHooks{};
    g_RendererAtmosphereHooks.renderSky = Sky::Draw;
    LevelManagerCreate();
    // The angles are fields of the level manager, so they can be set only after
    // LevelManagerCreate.
    LevelManagerGet()->m_sunAngleA = 0.35f;
    LevelManagerGet()->m_sunAngleB = 0.5f;
    c_MATERIAL_MANAGER* mm = c_MATERIAL_MANAGER::Get();
    const float up[3] = {0, 0, 1};
    const float g = 24.0f;
    const float ga[3] = {-g, -g, 0}, gb[3] = {g, -g, 0}, gc[3] = {g, g, 0}, gd[3] = {-g, g, 0};
    // The ground is a square of 48 by 48 units at height 0, centred on the origin.
    ground.mesh.AddQuad(ga, gb, gc, gd, up);
    ground.mesh.box = c_AABB{{-g, -g, 0, 0}, {g, g, 0, 0}};
    ground.mesh.material = mm->GetAnimatedTextureMaterial("ground.efx", nullptr, nullptr);
    ground.casts = 0;
    const float s = 3.0f, h = 6.0f;
    // Corners 0 to 3 go round the bottom and 4 to 7 round the top in the same order, so corner i +
    // 4 lies directly above corner i.
    const float c[8][3] = {{-s, -s, 0}, {s, -s, 0}, {s, s, 0}, {-s, s, 0}, {-s, -s, h}, {s, -s, h}, {s, s, h}, {-s, s, h}};
    // Row f here belongs to row f of normals. Row 1 is corners 0, 1, 5, 4, which all have y = -3,
    // and its normal is (0, -1, 0). Reordering one table without the other would shade the faces
    // wrongly.
    const int faces[6][4] = {{4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}, {0, 3, 2, 1}};
    const float normals[6][3] = {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, -1}};
    for (int f = 0; f < 6; ++f) block.mesh.AddQuad(c[faces[f][0]], c[faces[f][1]], c[faces[f][2]], c[faces[f][3]], normals[f]);
    block.mesh.box = c_AABB{{-s, -s, 0, 0}, {s, s, h, 0}};
    block.mesh.material = mm->GetAnimatedTextureMaterial("block.efx", nullptr, nullptr);
    for (Instance* i : {&ground, &block}) {
      // The slot is set just before each entity is made, so the first entity gets the ground and
      // the second the block.
      NextInstance() = i;
      entities.push_back(std::make_unique<c_ENTITY_OBJECT>("viewer", 0));
      // The visible list borrows the pointer; the entities vector owns the object.
      visible.push_back(entities.back().get());
    }
    camera.Setup(Vec4(0, -34, 26), Vec4(0, 1, -1), Vec4(0, 0, 1), 1.0f, 45.0f, 1.0f, 200.0f, 0);
    camera.SetUseTarget(1);
    camera.SetTarget(0, 0, 2, 0);
  }

  // Draws a frame of the given post-effect mode into the back buffer and
  // reads it back (A8R8G8B8, rows top first).
  std::vector<uint32_t> Render(int32_t mode, int32_t width, int32_t height) {
    c_RENDERER* r = c_RENDERER::Get();
    IDirect3DDevice9* d = D3DInterface::GetDevice();
    // The mode is set on the camera, so it has to be there before the camera goes to the renderer
    // with SetScene.
    camera.SetPostEffect(mode);
    r->SetViewport(0, 0, width, height);
    // Gives the back buffer a known colour and depth. In the modes that draw nothing into it, this
    // colour is what gets read back.
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, Sky::kColour, 1.0f, 0);
    d->BeginScene();
    r->ResetScene();
    // The renderer is given the addresses of this scene's members, so the scene must stay alive
    // and in place until the frame is drawn.
    r->SetScene(&camera, &sky, nullptr, &visible, nullptr);
    r->PrepareFrame();
    r->RenderFrame();
    d->EndScene();
    std::vector<uint32_t> pixels((size_t)width * (size_t)height);
    // The corners are inclusive: a width of 256 reads columns 0 to 255, which fills the vector
    // exactly.
    D3DInterface::GetPixels(0, 0, width - 1, height - 1, pixels.data());
    return pixels;
  }

  void Destroy() {
    // The entities go first, while the instances and materials they were built on still exist.
    entities.clear();
    visible.clear();
    // A material is null when Build has not run, as with a template picture. The pointers are not
    // cleared afterwards, so Destroy may run only once for each Build.
    for (Instance* i : {&ground, &block})
      if (i->mesh.material) i->mesh.material->Release();
    LevelManagerDestroy();
    g_RendererModelHooks = RendererModelHooks{};
    g_RendererAtmosphereHooks = RendererAtmosphereHooks{};
    g_EntityObjectFactory = EntityObjectFactory{};
  }

  Instance ground, block;
  Sky sky;
  c_ENTITY_CAMERA camera;
  LevelEntityList visible;
  // Declared last and so destroyed first, before the instances above that the entities refer to.
  std::vector<std::unique_ptr<c_ENTITY_OBJECT>> entities;
};

}  // namespace viewer_scene
