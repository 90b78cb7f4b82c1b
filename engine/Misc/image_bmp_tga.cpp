/*
 * Decodes uncompressed BMP and TGA files into pixel buffers and encodes BMP files. Each reader
 * opens a stream, checks the header against the one layout it accepts, then demands the complete
 * pixel body. ReadBMP hands the stored rows over as they are, while the other two turn them
 * top-down with four bytes a pixel. Those two accept a caller's buffer or make one, and an
 * allocated flag remembers which, so that a failure frees only what the reader made. LoadImageFile
 * chooses between them by extension.
 */
#include "engine/Misc/image_bmp_tga.h"

#include <cstring>
#include <strings.h>

#include "engine/Misc/file_stream.h"
#include "engine/Misc/memory.h"

namespace {

const uint32_t kImageStreamBuffer = 512;

// A side within the readers' limits: the checked sizes below cannot overflow.
bool ImageSideValid(int32_t side) { return side > 0 && side <= IMAGE_MAX_SIDE; }

// The 14 bytes of the file header are consumed but not interpreted, its pixel offset included, so
// pixels are taken to start right after the 40-byte information header. Fields are read one at a
// time, which keeps struct padding out of the file layout.
bool ReadBmpHeaders(CFileStream& stream, BitmapInfoHeader* h) {
  uint8_t fileHeader[14];
  stream.Read(fileHeader, sizeof fileHeader);
  bool ok = stream.ReadU32(&h->biSize) && stream.ReadI32(&h->biWidth) && stream.ReadI32(&h->biHeight) &&
            stream.ReadU16(&h->biPlanes) && stream.ReadU16(&h->biBitCount) && stream.ReadU32(&h->biCompression) &&
            stream.ReadU32(&h->biSizeImage) && stream.ReadI32(&h->biXPelsPerMeter) &&
            stream.ReadI32(&h->biYPelsPerMeter) && stream.ReadU32(&h->biClrUsed) && stream.ReadU32(&h->biClrImportant);
  if (!ok || !stream.IsOk()) return false;
  if (h->biPlanes != 1 || h->biBitCount != 24 || h->biCompression != 0) return false;
  // Top-down rows (negative height) and oversized images are refused.
  return ImageSideValid(h->biWidth) && ImageSideValid(h->biHeight);
}

// Reads exactly size bytes; a file shorter than its header promises fails.
bool ReadImageBody(CFileStream& stream, void* dest, uint32_t size) {
  uint32_t count = 0;
  stream.ReadCount(dest, size, &count);
  return count == size;
}

// Checks a file's size against the caller's buffer, or allocates one.
bool PrepareImageBuffer(uint8_t** pixels, int32_t* width, int32_t* height, int32_t fileWidth, int32_t fileHeight,
                        bool* allocated) {
  *allocated = false;
  // The caller's width and height vouch for the capacity of its buffer, which must be width x
  // height x 4 bytes. On a mismatch nothing is changed.
  if (*pixels) return *width == fileWidth && *height == fileHeight;
  *pixels = static_cast<uint8_t*>(MemAlloc(size_t(fileWidth) * size_t(fileHeight) * 4));
  *width = fileWidth;
  *height = fileHeight;
  *allocated = true;
  return true;
}

// A caller's own buffer is kept, though ReadTGA may already have overwritten part of it. After a
// drop *pixels is null again, but *width and *height still hold the file's size.
void DropImageBuffer(uint8_t** pixels, bool allocated) {
  if (!allocated) return;
  MemFree(*pixels);
  *pixels = nullptr;
}

}  // namespace

// Adding 3 and clearing the low two bits rounds up: width 5 is 15 bytes, 18 after the addition, 16
// after the mask.
uint32_t BmpRowSize(int32_t width) { return (uint32_t(width) * 3 + 3) & ~3u; }

void WriteBMP(const char* path, const void* pixels, int32_t width, int32_t height) {
  if (!path || !pixels || width <= 0 || height <= 0) return;
  CFileStream stream;
  if (!stream.Open(path, STREAM_WRITE, kImageStreamBuffer)) return;
  uint32_t rowSize = BmpRowSize(width);
  uint32_t imageSize = rowSize * uint32_t(height);
  uint8_t* rows = static_cast<uint8_t*>(MemAlloc(imageSize));
  const uint8_t* src = static_cast<const uint8_t*>(pixels);
  for (int32_t i = 0; i < height; ++i) {
    // The first row written is the picture's bottom one: with height 4, i = 0 takes source row 3.
    const uint8_t* in = src + size_t(height - 1 - i) * size_t(width) * 4;
    uint8_t* out = rows + size_t(i) * rowSize;
    // Source pixels already have BMP's blue, green, red order, so the first three of every four
    // bytes are copied as they are.
    for (int32_t x = 0; x < width; ++x) memcpy(out + x * 3, in + x * 4, 3);
  }
  // 19778 is 0x4D42, the letters BM when stored low byte first.
  stream.WriteU16(19778);
  stream.WriteU32(54 + imageSize);
  stream.WriteU16(0);
  stream.WriteU16(0);
  // Pixels begin after the 14-byte and 40-byte headers. A 3 x 2 picture has 12-byte rows, 24 bytes
  // of pixels and a file size of 78.
  stream.WriteU32(54);
  // size, width, height | compression, image size, pixels per metre x and y, colours
  const uint32_t info[9] = {40, uint32_t(width), uint32_t(height), 0, 0, 100, 100, 0, 0};
  // The plane and bit counts are 16 bits wide and sit between height and compression, so the
  // 32-bit fields are written in two runs.
  for (int i = 0; i < 3; ++i) stream.WriteU32(info[i]);
  stream.WriteU16(1);
  stream.WriteU16(24);
  for (int i = 3; i < 9; ++i) stream.WriteU32(info[i]);
  stream.Write(rows, imageSize);
  MemFree(rows);
  stream.Close();
}

// The header is cleared and then filled during the checks, so it may hold refused values after a 0
// return; *rows is assigned only on success.
int ReadBMP(const char* path, BitmapInfoHeader* header, uint8_t** rows) {
  if (!path || !header || !rows) return 0;
  memset(header, 0, sizeof *header);
  CFileStream stream;
  if (!stream.Open(path, STREAM_READ | STREAM_NO_HEADER, kImageStreamBuffer)) return 0;
  if (!ReadBmpHeaders(stream, header)) return 0;
  // The side limit keeps this within 32 bits: 16384 x 16384 gives rows of 49152 bytes and
  // 805306368 bytes in all.
  uint32_t size = BmpRowSize(header->biWidth) * uint32_t(header->biHeight);
  uint8_t* buffer = static_cast<uint8_t*>(MemAlloc(size));
  if (!ReadImageBody(stream, buffer, size)) {
    MemFree(buffer);
    return 0;
  }
  *rows = buffer;
  return 1;
}

int ReadBMPAs32(const char* path, uint8_t** pixels, int32_t* width, int32_t* height, int colourKey) {
  if (!path || !pixels || !width || !height) return 0;
  CFileStream stream;
  if (!stream.Open(path, STREAM_READ | STREAM_NO_HEADER, kImageStreamBuffer)) return 0;
  BitmapInfoHeader h = {};
  if (!ReadBmpHeaders(stream, &h)) return 0;
  bool allocated = false;
  if (!PrepareImageBuffer(pixels, width, height, h.biWidth, h.biHeight, &allocated)) return 0;
  uint32_t rowSize = BmpRowSize(h.biWidth);
  // The stored rows are padded and have three bytes a pixel, so they need a buffer of their own
  // before being expanded.
  uint8_t* rows = static_cast<uint8_t*>(MemAlloc(size_t(rowSize) * uint32_t(h.biHeight)));
  if (!ReadImageBody(stream, rows, rowSize * uint32_t(h.biHeight))) {
    MemFree(rows);
    DropImageBuffer(pixels, allocated);
    return 0;
  }
  for (int32_t i = 0; i < h.biHeight; ++i) {
    const uint8_t* in = rows + size_t(h.biHeight - 1 - i) * rowSize;
    uint8_t* out = *pixels + size_t(i) * size_t(h.biWidth) * 4;
    for (int32_t x = 0; x < h.biWidth; ++x, in += 3, out += 4) {
      // The key colour reads the same in blue, green, red order as in red, green, blue. A match
      // clears all four bytes; other pixels become opaque, as the file carries no alpha.
      bool keyed = colourKey && in[0] == 255 && in[1] == 0 && in[2] == 255;
      out[0] = keyed ? 0 : in[0];
      out[1] = keyed ? 0 : in[1];
      out[2] = keyed ? 0 : in[2];
      out[3] = keyed ? 0 : 255;
    }
  }
  MemFree(rows);
  return 1;
}

int ReadTGA(const char* path, uint8_t** pixels, int32_t* width, int32_t* height) {
  if (!path || !pixels || !width || !height) return 0;
  CFileStream stream;
  if (!stream.Open(path, STREAM_READ | STREAM_NO_HEADER, kImageStreamBuffer)) return 0;
  uint8_t header[18];
  if (!ReadImageBody(stream, header, sizeof header)) return 0;
  // Accepts no colour map, type 2 (uncompressed true colour), 32 bits a pixel, and both origin
  // bits clear, which means the lower left.
  if (header[1] != 0 || header[2] != 2 || header[16] != 32 || (header[17] & 0x30) != 0) return 0;
  int32_t w = header[12] | (header[13] << 8);
  int32_t h = header[14] | (header[15] << 8);
  if (!ImageSideValid(w) || !ImageSideValid(h)) return 0;
  bool allocated = false;
  if (!PrepareImageBuffer(pixels, width, height, w, h, &allocated)) return 0;
  // The first header byte is the length of an identification field lying between the header and
  // the pixels.
  stream.Skip(header[0]);
  uint32_t rowBytes = uint32_t(w) * 4;
  // 32-bit rows have no padding and the right byte order, so they go straight into the final
  // buffer and are flipped there.
  if (!stream.IsOk() || !ReadImageBody(stream, *pixels, rowBytes * uint32_t(h))) {
    DropImageBuffer(pixels, allocated);
    return 0;
  }
  uint8_t* swap = static_cast<uint8_t*>(MemAlloc(rowBytes));
  // Swapping stops at half the height: of 5 rows, 0 and 4 then 1 and 3 change places, and row 2
  // stays.
  for (int32_t i = 0; i < h / 2; ++i) {
    uint8_t* a = *pixels + size_t(i) * rowBytes;
    uint8_t* b = *pixels + size_t(h - 1 - i) * rowBytes;
    memcpy(swap, a, rowBytes);
    memcpy(a, b, rowBytes);
    memcpy(b, swap, rowBytes);
  }
  MemFree(swap);
  return 1;
}

// Only the text after the last dot counts, so "a.b.tga" is a TGA. The colour key applies to BMP
// alone; a TGA keeps its own alpha.
int LoadImageFile(const char* path, uint8_t** pixels, int32_t* width, int32_t* height, int colourKey) {
  if (!path) return 0;
  const char* dot = strrchr(path, '.');
  if (!dot) return 0;
  if (strcasecmp(dot + 1, "tga") == 0) return ReadTGA(path, pixels, width, height);
  if (strcasecmp(dot + 1, "bmp") == 0) return ReadBMPAs32(path, pixels, width, height, colourKey);
  return 0;
}
