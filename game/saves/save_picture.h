// Pictures of a save: the screen resampled into the top-left corner of a
// 512 x 512 image, written as "base.WxH.jpg" beside the save.
#pragma once

#include <cstdint>
#include <vector>

const int32_t SAVE_PICTURE_SIZE = 512;

// Where pictures come from and how they are written; either entry null: no
// picture (headless runs).
struct SavePictureHooks {
  // The last drawn frame as X8R8G8B8 words, rows top first; 0 when no frame
  // was drawn.
  int32_t (*readFrame)(std::vector<uint32_t>* pixels, int32_t* width, int32_t* height) = nullptr;
  // Writes a SAVE_PICTURE_SIZE square X8R8G8B8 image as a JPEG file at a
  // path of the host's file system; 1 when written.
  int32_t (*writeJpeg)(const char* hostPath, const uint32_t* pixels) = nullptr;
  // Loads a picture file of the host's file system as a 32-bit texture (the
  // interface's D3DTexture record, held with one reference for the caller)
  // and its size; 0 when it cannot.
  int32_t (*loadTexture)(const char* hostPath, void** texture, int32_t* width, int32_t* height) = nullptr;
};
void SetSavePictureHooks(const SavePictureHooks& hooks);
const SavePictureHooks& GetSavePictureHooks();

// The picture's size for a source of width o and height u (both >= 1); the
// longer side becomes SAVE_PICTURE_SIZE.
void SavePictureSize(int32_t o, int32_t u, int32_t* width, int32_t* height);

// Fills out (SAVE_PICTURE_SIZE squared words) from an o x u source: every
// picture pixel of the top-left width x height is the 3 x 3 average around
// its source pixel (centre weight 5, neighbours 1, only those inside the
// source); the rest is opaque black.
void ResampleSavePicture(const uint32_t* source, int32_t o, int32_t u, int32_t width, int32_t height,
                         std::vector<uint32_t>* out);
