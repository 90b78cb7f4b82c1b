// PNG through libpng's simplified interface and JPEG through libjpeg-turbo,
// both decoding from memory with the size checked before the pixels are read.
#include <png.h>
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstring>

#include "platform/d3d9/d3dx9_image.h"

namespace d3dximg {

namespace png_jpeg_cpp {

// The manager must stay the first member: libjpeg hands the handlers only the jpeg_error_mgr
// pointer kept in info->err, and they cast it back to JpegError to reach jump.
struct JpegError {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

// libjpeg requires that error_exit never returns, so this goes back to the setjmp in the running
// decoder or encoder, which destroys the libjpeg object and reports failure.
void JpegFail(j_common_ptr info) { longjmp(((JpegError*)info->err)->jump, 1); }
// Corrupt or missing data is only a warning to libjpeg (it pads the image);
// a damaged file is refused instead.
void JpegWarningFails(j_common_ptr info, int level) {
  // Levels of zero and above are trace messages, which are ignored so that decoding goes on.
  if (level < 0) longjmp(((JpegError*)info->err)->jump, 1);
}
void JpegNoMessage(j_common_ptr) {}

}  // namespace png_jpeg_cpp

using namespace png_jpeg_cpp;

// The header is read and its size checked before pixel memory is allocated. The result is built in
// a local image and moved at the end, so a failure leaves *out untouched.
HRESULT DecodePNG(const uint8_t* p, size_t size, Image* out) {
  png_image png;
  memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, p, size)) return D3DXERR_INVALIDDATA;
  // The product is taken in 64 bits so that two large edges cannot wrap round to a small number
  // and pass the limit.
  if (png.width < 1 || png.height < 1 || png.width > kMaxEdge || png.height > kMaxEdge ||
      (uint64_t)png.width * png.height > kMaxPixels) {
    png_image_free(&png);
    return D3DXERR_INVALIDDATA;
  }
  // Read before the next line replaces the file's format with the one asked of libpng.
  bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  png.format = PNG_FORMAT_BGRA;
  Image img;
  img.fileFormat = D3DXIFF_PNG;
  img.format = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  img.width = png.width;
  img.height = png.height;
  // PNG_IMAGE_SIZE depends on the format set above: at four bytes a pixel, a 4 x 2 image takes 32
  // bytes.
  img.data.assign(1, std::vector<uint8_t>(PNG_IMAGE_SIZE(png)));
  if (!png_image_finish_read(&png, nullptr, img.data[0].data(), 0, nullptr)) {
    png_image_free(&png);
    return D3DXERR_INVALIDDATA;
  }
  *out = std::move(img);
  return D3D_OK;
}

// Takes tightly packed rows of w * 4 bytes, top row first. The contents of out are replaced.
bool EncodePNG(const uint8_t* bgra, uint32_t w, uint32_t h, std::vector<uint8_t>* out) {
  png_image png;
  memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  png.width = w;
  png.height = h;
  png.format = PNG_FORMAT_BGRA;
  png_alloc_size_t bytes = 0;
  // With no buffer this call only works out the size; the second call writes the data into the
  // resized vector.
  if (!png_image_write_to_memory(&png, nullptr, &bytes, 0, bgra, 0, nullptr)) return false;
  out->resize(bytes);
  return png_image_write_to_memory(&png, out->data(), &bytes, 0, bgra, 0, nullptr) != 0;
}

HRESULT DecodeJPEG(const uint8_t* p, size_t size, Image* out) {
  jpeg_decompress_struct info;
  JpegError error;
  // jpeg_std_error fills in the whole manager, so the handlers can be replaced only after it.
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegFail;
  error.manager.emit_message = JpegWarningFails;
  error.manager.output_message = JpegNoMessage;
  // Everything the jump may skip past lives outside this frame's locals that
  // change after setjmp.
  Image* img = new Image();
  // This gives 0 when first reached and 1 when a handler jumps back. It must be set before the
  // first libjpeg call that can fail.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    delete img;
    return D3DXERR_INVALIDDATA;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, p, (unsigned long)size);
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width < 1 || info.image_height < 1 ||
      info.image_width > kMaxEdge || info.image_height > kMaxEdge ||
      (uint64_t)info.image_width * info.image_height > kMaxPixels) {
    jpeg_destroy_decompress(&info);
    delete img;
    return D3DXERR_INVALIDDATA;
  }
  // The output colour space must be chosen after the header is read, which sets a default, and
  // before decompression starts.
  info.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&info);
  img->fileFormat = D3DXIFF_JPG;
  img->format = D3DFMT_X8R8G8B8;
  img->width = info.output_width;
  img->height = info.output_height;
  img->data.assign(1, std::vector<uint8_t>((size_t)img->width * img->height * 4));
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = img->data[0].data() + (size_t)info.output_scanline * img->width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  *out = std::move(*img);
  delete img;
  return D3D_OK;
}

bool EncodeJPEG(const uint8_t* bgra, uint32_t w, uint32_t h, int quality, std::vector<uint8_t>* out) {
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegFail;
  unsigned char* buffer = nullptr;
  unsigned long bytes = 0;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  // libjpeg allocates the buffer and enlarges it as needed, but the caller has to free it. Its
  // final address and length are set by jpeg_finish_compress, so the copy comes after that.
  jpeg_mem_dest(&info, &buffer, &bytes);
  info.image_width = w;
  info.image_height = h;
  info.input_components = 4;
  info.in_color_space = JCS_EXT_BGRA;
  // The defaults depend on in_color_space, so it is set first, and they reset the quantisation
  // tables, so the quality is set afterwards.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < h) {
    JSAMPROW row = (JSAMPROW)(bgra + (size_t)info.next_scanline * w * 4);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  out->assign(buffer, buffer + bytes);
  jpeg_destroy_compress(&info);
  free(buffer);
  return true;
}

}  // namespace d3dximg
