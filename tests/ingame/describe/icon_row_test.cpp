// A row of animated buttons built from icon items, drawn by the OpenGL
// device and compared with a kept picture: a chassis alone, a design whose
// parts hang at the chassis's mount points (the part of a slot the chassis
// lacks is left out), the same design again sharing its face, a research
// picture cut to its source rectangle and a research model. The model
// preview is a stand-in that paints each item as a block at its mount point,
// so the picture shows what the builders and the face cache hand over; the
// faces are drawn again after a device loss and give the same picture.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/Misc/engine_file.h"
#include "game/objects/class_id.h"
#include "game/players/object_template.h"
#include "ingame/describe/icon_builders.h"
#include "tests/engine/3dCore/D3DInterface/d3d_engine_support.h"
#include "tests/ingame/describe/describe_test_util.h"
#include "tests/support/kept_image.h"
#include "tests/ui/ui_controls_support.h"
#include "tests/ui/ui_demo_textures.h"
#include "ui/anim_button.h"
#include "ui/control_services.h"
#include "ui/rich_text.h"

using describetest::Id;
using describetest::Table;

namespace icon_row_test {

constexpr int kSize = 256;
constexpr uint32_t kStill = uint32_t(WS_VISIBLE_STYLE) | uint32_t(BS_NOTIFY_STYLE);

std::map<std::string, CIconMountTable> g_models;
int g_visuals = 0;

CIconMountTable Points(std::initializer_list<int> present) {
  CIconMountTable t;
  for (int i : present) t.present |= uint64_t(1) << i;
  return t;
}

uint32_t NameColour(const CString& name) {
  uint32_t h = 2166136261u;
  for (const char* c = name.c_str(); *c; ++c) h = (h ^ uint32_t(*c | 0x20)) * 16777619u;
  return 0xFF000000u | (h & 0x00FFFFFFu) | 0x00404040u;
}

// Root: a 28-pixel block in the middle; an item at mount point m: a
// 14-pixel block at one of five places around it; an item on the previous
// one: a 6-pixel block in the previous block's corner.
int32_t StandInPreview(const AnimButtonScene& scene, D3DTexture* target, const RECT&) {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  IDirect3DSurface9 *old = nullptr, *surface = nullptr;
  if (!target || !target->GetD3DTexture() || FAILED(target->GetD3DTexture()->GetSurfaceLevel(0, &surface))) return 0;
  d->GetRenderTarget(0, &old);
  d->SetRenderTarget(0, surface);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF283848, 1.0f, 0);
  static const POINT places[5] = {{25, 2}, {2, 25}, {48, 2}, {48, 25}, {25, 48}};
  D3DRECT previous{18, 18, 46, 46};
  for (int32_t i = 0; i < scene.itemCount; ++i) {
    const CIconItem& item = scene.items[i];
    D3DRECT r = previous;
    if (item.nMountIndex < 0) r = D3DRECT{18, 18, 46, 46};
    else if (item.bAttachToPrevious) r = D3DRECT{previous.x1, previous.y1, previous.x1 + 6, previous.y1 + 6};
    else {
      const POINT p = places[item.nMountIndex % 5];
      r = D3DRECT{p.x, p.y, p.x + 14, p.y + 14};
    }
    d->Clear(1, &r, D3DCLEAR_TARGET, NameColour(item.strName), 1.0f, 0);
    previous = r;
  }
  d->SetRenderTarget(0, old);
  old->Release();
  surface->Release();
  return 1;
}

// A 32 x 32 picture in four coloured quarters, as an uncompressed TGA.
std::vector<uint8_t> QuarterPicture() {
  std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 32, 0, 32, 0x28};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const uint32_t c = y < 16 ? (x < 16 ? 0xFFE0C020u : 0xFF2040E0u) : (x < 16 ? 0xFF20C040u : 0xFFC02080u);
      for (int k = 0; k < 4; ++k) tga.push_back(uint8_t(c >> (8 * k)));
    }
  return tga;
}

class IconRow : public d3dtest::EngineDeviceTest {};

TEST_F(IconRow, RowOfIconsDrawnAndDrawnAgainAfterADeviceLoss) {
  if (Create(D3D9_BACKEND_OPENGL, kSize, kSize) != 1) GTEST_SKIP() << "no OpenGL device";
  std::vector<Table> tables(1);
  tables[0].records = {{"Tank", {{0, CLASS_UNIT}}, {}, {{1, "tank.msh"}}},
                       {"Gun", {{0, CLASS_CANNON}}, {}, {{1, "gun.msh"}}},
                       {"Plate", {{0, CLASS_EQUIPMENT49}}, {}, {{1, "plate.msh"}}}};
  describetest::LoadParams(tables, {{"Radar", {}, "Pics\\radar.tga@0,0-16,16"}, {"Lasers", {}, "gun.msh"}});

  uitest::FileIndexScope index;
  ztest::WriteFile("game/Pics/radar.tga", QuarterPicture());
  uitest::FileIndexScope::Reindex();
  InstallGameFileProvider();
  g_models = {{"tank.msh", Points({0, 1, 3})}, {"gun.msh", Points({0})}, {"plate.msh", Points({})}};
  CIconModelServices models;
  models.createVisual = [](const char*, int32_t) -> void* { return ++g_visuals, new int(0); };
  models.destroyVisual = [](void* visual) { --g_visuals, delete static_cast<int*>(visual); };
  models.mountPoints = [](const char* name) -> const CIconMountTable* {
    auto it = g_models.find(name);
    return it == g_models.end() ? nullptr : &it->second;
  };
  SetIconModelServices(models);
  InitInterface(kSize, kSize);
  SchemeDesc d = uitest::DemoScheme();
  d.textures.clear();
  d.referenceWidth = kSize;  // interface scale 1
  d.referenceHeight = kSize;
  ASSERT_TRUE(uitest::LoadScheme(d));
  D3DTexture* frame = uitest::DemoTexture("frame");
  D3DTexture* controls = uitest::DemoTexture("controls");
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(controls, nullptr);
  D3DTexture* list[2] = {frame, controls};
  SetFrameTextureList(list, 2);
  InstallInterfaceDrawing();
  InterfaceControlServices services{};
  services.renderPreview = StandInPreview;
  SetInterfaceControlServices(services);
  SetInterfaceClock(100);

  auto* w = new CInterfaceWindow;
  ASSERT_TRUE(w->Create(WSTYLE_VISIBLE | WSTYLE_UNSCALED, RECT{0, 0, kSize, kSize}, GetFrameStyle(0)));
  ASSERT_TRUE(w->Open(uitest::RecordingCallback, 0, 0, 0));
  CAnimButtonControl* buttons[5];
  for (int32_t i = 0; i < 5; ++i) {
    buttons[i] = new CAnimButtonControl;
    ASSERT_TRUE(buttons[i]->CreateAnim(kStill, RECT{4 + 50 * i, 100, 52 + 50 * i, 148}, w,
                                       20 + i, nullptr));
    buttons[i]->Release();
  }
  CObjectTemplate design;
  design.m_Chassis = Id(0, 0);
  design.m_Slots[0][0] = Id(0, 1);  // the gun with a plate on its point 0
  design.m_Slots[0][1] = Id(0, 2);
  design.m_Slots[1][0] = Id(0, 2);
  design.m_Slots[2][0] = Id(0, 1);  // the chassis has no point 2
  design.m_Slots[3][0] = Id(0, 1);
  CIconItemArray items;
  auto show = [&](CAnimButtonControl* b) {
    std::vector<CIconItem> shown;
    for (int32_t i = 0; i < items.GetSize(); ++i) shown.push_back(items[i]);
    b->SetFrames(shown, 0, 0, 0, 0, 0.0f, 1.0f, 0, 0);
    items.SetSize(0, -1, false);
  };
  BuildObjectIcon(Id(0, 0), items, false, false);
  show(buttons[0]);
  BuildDesignIcon(design, items, false);
  ASSERT_EQ(items.GetSize(), 5) << "chassis, gun and its plate, plate, gun at point 3";
  show(buttons[1]);
  BuildDesignIcon(design, items, false);
  show(buttons[2]);
  D3DTexture* picture = nullptr;
  RECT source{};
  EXPECT_EQ(BuildResearchIcon(1, 0, items, &picture, &source, false), nullptr);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(source.right, 16);
  buttons[3]->SetPicture(picture, source);
  BuildResearchIcon(2, 0, items, nullptr, nullptr, false);
  show(buttons[4]);

  auto shot = [&]() {
    D3DInterface::BeginFrame(1);
    D3DInterface::BeginScene(1);
    D3DInterface::GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF406080, 1.0f, 0);
    UpdateInterface();
    DrawInterfaceWindows(0);
    DrawInterfaceWindows(1);
    D3DInterface::EndScene(0);
    std::vector<uint32_t> pixels(size_t(kSize) * kSize);
    EXPECT_EQ(D3DInterface::GetPixels(0, 0, kSize - 1, kSize - 1, pixels.data()), 1);
    return pixels;
  };
  const std::vector<uint32_t> first = shot();
  EXPECT_EQ(buttons[1]->GetFaceTexture(), buttons[2]->GetFaceTexture());
  EXPECT_EQ(GetAnimButtonCacheCount(), 3);
  kept_image::ExpectMatches(first, kSize, "icon_row.png", "tests/ingame/describe/golden/icon_row.png", 2.0, 100,
                            true);

  NotifyInterfaceDevice(0);
  EXPECT_EQ(GetAnimButtonCacheCount(), 0);
  EXPECT_EQ(buttons[0]->GetFaceTexture(), nullptr);
  NotifyInterfaceDevice(1);
  const std::vector<uint32_t> again = shot();
  EXPECT_EQ(GetAnimButtonCacheCount(), 3);
  kept_image::ExpectMatches(again, kSize, "icon_row_again.png", "tests/ingame/describe/golden/icon_row.png", 2.0,
                            100, true);

  RemoveAllInterfaceWindows();
  w->Release();
  EXPECT_EQ(g_visuals, 0) << "the buttons destroyed their items' visuals";
  ClearAnimButtonCache();
  UnloadInterfaceScheme();
  frame->Release();
  controls->Release();
  SetInterfaceControlServices(InterfaceControlServices{});
  SetIconModelServices(CIconModelServices());
  SetElementLayerDrawing(ElementLayerDrawing{});
  RemoveFileProvider();
}

}  // namespace icon_row_test
