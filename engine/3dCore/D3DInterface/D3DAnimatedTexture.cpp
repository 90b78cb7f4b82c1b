/*
 * Keeps a list of textures and selects the one to show from the interface's clock or from a
 * caller's index. Constructors fill the list from a script, one file, terrain names or an existing
 * texture. Each non-null entry stands for one reference, which copying adds to and destruction
 * releases. Entries may be null, so users of a frame must check it.
 */
#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"

#include <cstdio>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/Misc/error.h"
#include "engine/Parser/texparser.h"

int32_t AnimationFrameIndex(uint32_t time, int32_t frameTime, int32_t pingPong, int32_t count) {
  if (count <= 0) return -1;
  // Also keeps the division below from dividing by zero.
  if (frameTime == 0 || count == 1) return 0;
  uint32_t t = time / (uint32_t)frameTime;
  uint32_t n = (uint32_t)count;
  if (!pingPong) return (int32_t)(t % n);
  // Three frames at 100 ms run 0, 1, 2, 2, 1, 0, so both end frames last two steps. At time 400, t
  // and c are 4 and the result is 6 - 4 - 1 = 1.
  uint32_t c = t % (2 * n);
  return (int32_t)(c < n ? c : 2 * n - c - 1);
}

int32_t AnimationWrapIndex(int32_t index, int32_t count) {
  if (count <= 0) return -1;
  // Widened to 64 bits because the lowest int32_t has no positive 32-bit counterpart. The sign is
  // dropped, not wrapped backwards: with 3 frames, -1 gives 1 and not the last frame.
  int64_t magnitude = index < 0 ? -(int64_t)index : index;
  return (int32_t)(magnitude % count);
}

D3DAnimatedTexture::D3DAnimatedTexture(const char* name, int32_t mipmapped, int32_t compressed, D3DFORMAT format,
                                       int32_t unique, int32_t reducible) {
  if (!name) name = "";
  if (EndsWithNoCase(name, ".mxani")) {
    char folder[kMaxReportPath];
    ExtractDirectory(name, folder);
    TexParser* script = TexParser::OpenReadText(name);
    script->GetInt("Frequency", &frameTime, 0);
    script->GetBool("SineAnim", &pingPong, 0);
    for (int i = 0;; ++i) {
      char key[32], value[512], path[1024];
      snprintf(key, sizeof(key), "Frame_%i", i);
      if (!script->GetString(key, value, sizeof(value), 0)) {
        if (i == 0) ReportError("No animation frames in texture script [%s]", name);
        break;
      }
      snprintf(path, sizeof(path), "%s%s", folder, value);
      // A null result is stored too, so later frames keep their script number and their place in
      // time, unlike in the animated cubemap.
      frames.push_back(D3DInterface::LoadTexture(path, mipmapped, compressed, format, unique, reducible, 0));
    }
    delete script;
  } else if (EndsWithNoCase(name, ".dat")) {
    // This kind of name is reported and yields no frames.
    ReportError(nullptr);
  } else {
    frames.push_back(D3DInterface::LoadTexture(name, mipmapped, compressed, format, unique, reducible, 0));
  }
  SetFramesFlag(0);
}

D3DAnimatedTexture::D3DAnimatedTexture(const char* const* names, int32_t count, int32_t mipmapped,
                                       int32_t compressed, int32_t reducible) {
  for (int32_t i = 0; names && i < count; ++i) {
    char path[512];
    path[0] = 0;
    EngineSettings::MakePath(names[i], nullptr, EngineSettings::PATH_TEXTURES, path);
    D3DTexture* t = D3DInterface::LoadTexture(path, mipmapped, compressed, D3DFMT_DXT1, 0, reducible, 1);
    if (t) t->preferredLod = 0;
    frames.push_back(t);
  }
}

D3DAnimatedTexture::D3DAnimatedTexture(D3DTexture* texture, int32_t addReference) {
  AddFrame(texture, addReference);
}

D3DAnimatedTexture::D3DAnimatedTexture(const D3DAnimatedTexture& other)
    : frameTime(other.frameTime), pingPong(other.pingPong), frames(other.frames) {
  for (D3DTexture* t : frames) {
    if (!t) continue;
    if (t->unique) ReportError("!::TODO::!");
    // The copied list points to the same textures, and both destructors will release them.
    ++t->referenceCount;
  }
}

D3DAnimatedTexture::~D3DAnimatedTexture() {
  for (D3DTexture* t : frames)
    if (t && D3DInterface::Exists()) D3DInterface::ReleaseTexture(t);
}

// With addReference 0 the animation takes over the caller's reference; otherwise the caller keeps
// its own.
void D3DAnimatedTexture::AddFrame(D3DTexture* texture, int32_t addReference) {
  if (!texture) return;
  if (addReference) ++texture->referenceCount;
  frames.push_back(texture);
  // Resets the level of the whole list, so a level set earlier through SetFramesFlag is lost.
  SetFramesFlag(0);
}

D3DTexture* D3DAnimatedTexture::GetFrame(int32_t index) const {
  int32_t i = AnimationWrapIndex(index, (int32_t)frames.size());
  return i < 0 ? nullptr : frames[(size_t)i];
}

D3DTexture* D3DAnimatedTexture::GetCurrentFrame() const {
  int32_t i = AnimationFrameIndex((uint32_t)D3DInterface::GetTime(), frameTime, pingPong, (int32_t)frames.size());
  return i < 0 ? nullptr : frames[(size_t)i];
}

// The level is stored in the texture itself, so other holders of the same texture see the change.
void D3DAnimatedTexture::SetFramesFlag(int32_t level) {
  for (D3DTexture* t : frames)
    if (t) t->preferredLod = level;
}

bool D3DAnimatedTexture::SameAnimation(const D3DAnimatedTexture& other) const {
  // Frames are compared by pointer: equal pictures in separate texture objects count as different.
  return frameTime == other.frameTime && pingPong == other.pingPong && frames == other.frames;
}
