// libFuzzer target for the texture file decoders (DDS, TGA, BMP, PNG, JPEG).
// Links platform_d3d9 (which brings libpng, libjpeg-turbo and libsquish).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3d9/d3dx9_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  d3dximg::Image image;
  if (FAILED(d3dximg::Decode(data, size, &image))) return 0;
  // Whatever decodes must hold the bytes its levels claim, and convert.
  for (uint32_t f = 0; f < image.faces; ++f)
    for (uint32_t l = 0; l < image.levels; ++l) {
      uint32_t w = d3dximg::MipSize(image.width, l), h = d3dximg::MipSize(image.height, l);
      if (image.Level(f, l).size() < d3dximg::LevelBytes(image.format, w, h)) __builtin_trap();
    }
  std::vector<uint8_t> bgra, half;
  if (d3dximg::LevelToBGRA(image.format, image.data[0].data(), image.width, image.height, &bgra))
    d3dximg::HalveBGRA(bgra.data(), image.width, image.height, 4, &half);
  return 0;
}
