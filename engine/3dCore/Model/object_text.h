// 3D text: a generated model showing 8-bit text in the world, built from the
// glyph quads of one engine font and drawn with that font's material
// "%i_font.font". The text keeps its entity's position and scale but not its
// rotation; the font shader turns the quads towards the camera.
#pragma once

#include <cstdint>

#include "engine/3dCore/Font/D3DFont.h"
#include "engine/3dCore/Model/geom_object.h"

class c_RAWMESH;

// The vertex format the font material asks for: position, diffuse colour and
// one three-component texture set (u, v and the quad corner's x offset).
constexpr uint32_t TEXT_MESH_FVF = 0x10142;

class c_OBJECT_TEXT : public c_GEOM_OBJECT {
 public:
  // colour is ARGB. A text without visible characters (empty, spaces and
  // line breaks only) is refused: no mesh, IsLoaded() false.
  c_OBJECT_TEXT(const char* text, uint32_t colour, int32_t font);
  ~c_OBJECT_TEXT() override;

  const char* GetFrameStateFile() override { return nullptr; }
  void OnLostDevice() override;
  void OnResetDevice() override;
  void Update(c_GEOM_INSTANCE* instance) override;
  void PrepareDraw(c_GEOM_INSTANCE*, const c_MATRIX&) override {}
  c_AABB& GetModelBoundingBox(c_AABB& out, c_GEOM_INSTANCE* instance) override;
  int32_t IsVisible(c_GEOM_INSTANCE* instance, const c_MATRIX& viewProjection) override;
  int32_t GetMeshCount(c_GEOM_INSTANCE*) override { return m_mesh ? 1 : 0; }
  c_MESH* GetMesh(c_GEOM_INSTANCE* instance, int32_t index, c_AABB* box, c_MATRIX* world, c_MATRIX* normal,
                  float* alpha) override;
  int32_t CastsShadow(c_GEOM_INSTANCE*) override { return 0; }
  void SetCastsShadow(c_GEOM_INSTANCE*, int32_t) override {}
  int32_t GetShadowMeshCount(c_GEOM_INSTANCE*) override { return 0; }
  c_MESH* GetShadowMesh(c_GEOM_INSTANCE*, int32_t, c_MATRIX*, c_MATRIX*) override { return nullptr; }
  void SetText(c_GEOM_INSTANCE*, const char* text, int32_t colour) override {
    SetText(text, static_cast<uint32_t>(colour));
  }

  // New text and colour, same font. Nothing while the text has no mesh; a
  // text without visible characters is refused and the old one stays.
  void SetText(const char* text, uint32_t colour);

  c_RAWMESH* GetRawMesh() const { return m_mesh; }
  using c_GEOM_OBJECT::GetBox;
  const c_AABB& GetBox() const { return m_box; }
  int32_t GetFont() const { return m_font; }
  const D3DTextMesh& GetGeometry() const { return m_geometry; }

 private:
  void CreateMesh();
  void RefillMesh();

  c_RAWMESH* m_mesh = nullptr;
  c_AABB m_box{{0, 0, 0, 0}, {0, 0, 0, 0}};
  int32_t m_font = 0;
  D3DTextMesh m_geometry;
};
