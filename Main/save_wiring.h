// What saved games take from the running program: the picture of a save
// from the last drawn frame (read back from the back buffer, written as a
// JPEG through the device) and the sound blocks of the sound layer.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class IDirect3DDevice9;

// Fills the save layer's picture hooks and block handlers.
void InstallSaveWiring();

// The device's back buffer as X8R8G8B8 words, rows top first; 0 when it
// cannot be read.
int32_t ReadBackBufferPixels(IDirect3DDevice9* device, std::vector<uint32_t>* pixels, int32_t* width,
                             int32_t* height);
// The device's back buffer read a band of at most `bandRows` rows at a time
// through a target and a system surface of one band's size (no frame-sized
// copy): `take(first, rows, words, rowPixels)` gets each band's X8R8G8B8
// words, top first, and may stop the reading by returning false. 1 when
// every band was read and taken.
int32_t ReadBackBufferBands(IDirect3DDevice9* device, int32_t bandRows,
                            const std::function<bool(int32_t, int32_t, const uint32_t*, int32_t)>& take);
// The back buffer's size; 0 when it has none that can be read.
int32_t BackBufferSize(IDirect3DDevice9* device, int32_t* width, int32_t* height);
// A 512 x 512 X8R8G8B8 picture written as a JPEG file through a texture of
// the device; 1 when written.
int32_t WritePictureJpeg(IDirect3DDevice9* device, const char* hostPath, const uint32_t* pixels);
