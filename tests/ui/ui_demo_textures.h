// The demo scheme's textures for OpenGL interface tests: drawn by tools/tex
// from the demo's own picture sources under data/interface.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/test_support.h"

namespace uitest {

// A texture from data/interface/<source>.tpat; null when it cannot be made.
inline D3DTexture* DemoTexture(const char* source) {
  const std::string png = ztest::TempDir() + "/" + source + ".png";
  const std::string command = ztest::ToolPath("tex") + " png " + std::string(Z_SOURCE_DIR) + "/data/interface/" +
                              source + ".tpat " + png;
  if (ztest::RunCommand(command) != 0) return nullptr;
  const std::vector<uint8_t> bytes = ztest::ReadFile(png);
  d3dximg::Image image;
  if (d3dximg::DecodePNG(bytes.data(), bytes.size(), &image) != D3D_OK) return nullptr;
  std::vector<uint8_t> bgra;
  if (!d3dximg::LevelToBGRA(image.format, image.Level(0, 0).data(), image.width, image.height, &bgra)) return nullptr;
  D3DTexture* t = D3DInterface::CreateTexture(int32_t(image.width), int32_t(image.height), 0, 0, D3DFMT_A8R8G8B8, 0, 0);
  if (!t) return nullptr;
  std::vector<uint32_t> pixels(bgra.size() / 4);
  std::memcpy(pixels.data(), bgra.data(), bgra.size());
  t->CopyPixels(pixels.data(), nullptr);
  return t;
}

}  // namespace uitest
