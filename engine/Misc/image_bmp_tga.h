// Plain 24-bit BMP files (read and written) and 32-bit uncompressed TGA files
// (read), through the file index. Pixel buffers of the 32-bit forms are
// width x height words blue, green, red, alpha, rows top-down, unpadded,
// allocated with MemAlloc and freed by the caller with MemFree.
#pragma once

#include <cstdint>

// The 40-byte information header of a BMP file, field by field.
struct BitmapInfoHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};

// Largest side accepted by the readers; larger headers are damaged.
const int32_t IMAGE_MAX_SIDE = 16384;

// Bytes of one stored BMP row: width x 3 rounded up to a multiple of 4.
uint32_t BmpRowSize(int32_t width);

// Writes a 24-bit bottom-up BMP into the output folder; alpha is dropped.
void WriteBMP(const char* path, const void* pixels, int32_t width, int32_t height);
// 1 with the information header and the file's own rows (bottom-up, padded,
// 3 bytes a pixel) in a new buffer; 0 on any failure (nothing allocated).
int ReadBMP(const char* path, BitmapInfoHeader* header, uint8_t** rows);
// 1 and a 32-bit top-down buffer. A null *pixels gets a new buffer and the
// size; otherwise the file's size must equal *width x *height. With the
// colour key, magenta (255, 0, 255) pixels become transparent black.
int ReadBMPAs32(const char* path, uint8_t** pixels, int32_t* width, int32_t* height, int colourKey);
// The same for an uncompressed 32-bit TGA with its origin at the lower left.
int ReadTGA(const char* path, uint8_t** pixels, int32_t* width, int32_t* height);
// By the path's extension ("tga" or "bmp", any case); 0 for anything else.
int LoadImageFile(const char* path, uint8_t** pixels, int32_t* width, int32_t* height, int colourKey);
