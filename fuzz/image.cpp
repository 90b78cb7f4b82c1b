// BMP and TGA pictures through each of their readers.
#include <cstdint>

#include "engine/Misc/image_bmp_tga.h"
#include "fuzz/fuzz_support.h"

// Saves the input once as a scratch file and passes its path to three readers in turn.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  std::string path = fuzzsupport::WriteInput(data, size, "input.img");
  BitmapInfoHeader header;
  uint8_t* rows = nullptr;
  if (ReadBMP(path.c_str(), &header, &rows)) MemFree(rows);
  uint8_t* pixels = nullptr;
  int32_t width = 0, height = 0;
  if (ReadBMPAs32(path.c_str(), &pixels, &width, &height, 1)) MemFree(pixels);
  // After a successful ReadBMPAs32 this still holds the freed address, so it is cleared before
  // reuse.
  pixels = nullptr;
  if (ReadTGA(path.c_str(), &pixels, &width, &height)) MemFree(pixels);
  return 0;
}
