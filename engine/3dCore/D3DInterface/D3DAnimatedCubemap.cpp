/*
 * Holds a list of cubemaps and picks one by clock time or by index, using the index functions
 * shared with the animated textures. Frames come from a script, a single file, a list of names or
 * an existing cubemap, and all pass through AddFrame, which drops nulls. The object owns one
 * reference per list entry and gives it back on destruction.
 */
#include "engine/3dCore/D3DInterface/D3DAnimatedCubemap.h"

#include <cstdio>

#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/Misc/error.h"
#include "engine/Parser/texparser.h"

D3DAnimatedCubemap::D3DAnimatedCubemap(const char* name, int32_t mipmapped, int32_t compressed, D3DFORMAT format,
                                       int32_t unique) {
  if (!name) name = "";
  if (!EndsWithNoCase(name, ".mxani")) {
    AddFrame(D3DInterface::LoadCubemap(name, mipmapped, compressed, format, unique));
    return;
  }
  char folder[kMaxReportPath];
  ExtractDirectory(name, folder);
  TexParser* script = TexParser::OpenReadText(name);
  script->GetInt("Frequency", &frameTime, 0);
  script->GetBool("SineAnim", &pingPong, 0);
  // Numbering must be unbroken from 0: with Frame_0, Frame_1 and Frame_3 the search stops at the
  // missing Frame_2 and two frames are loaded.
  for (int i = 0;; ++i) {
    char key[32], value[512], path[1024];
    snprintf(key, sizeof(key), "Frame_%i", i);
    if (!script->GetString(key, value, sizeof(value), 0)) {
      if (i == 0) ReportError("No animation frames in texture script [%s]", name);
      break;
    }
    // Folder and file name are joined with no separator added between them.
    snprintf(path, sizeof(path), "%s%s", folder, value);
    AddFrame(D3DInterface::LoadCubemap(path, mipmapped, compressed, format, unique));
  }
  delete script;
}

D3DAnimatedCubemap::D3DAnimatedCubemap(const char* const* names, int32_t count, int32_t mipmapped,
                                       int32_t compressed, D3DFORMAT format, int32_t unique) {
  for (int32_t i = 0; names && i < count; ++i) {
    char path[512];
    path[0] = 0;
    EngineSettings::MakePath(names[i], nullptr, EngineSettings::PATH_TEXTURES, path);
    AddFrame(D3DInterface::LoadCubemap(path, mipmapped, compressed, format, unique));
  }
}

// A null cubemap is reported and leaves the list empty, so both frame getters return null.
D3DAnimatedCubemap::D3DAnimatedCubemap(D3DCubemap* cubemap) {
  if (!cubemap) ReportError(nullptr);
  AddFrame(cubemap);
}

D3DAnimatedCubemap::~D3DAnimatedCubemap() {
  // Once the interface is gone there is nothing to hand the references back to, so the frames are
  // left alone.
  if (!D3DInterface::Exists()) return;
  for (D3DCubemap* c : frames) D3DInterface::ReleaseCubemap(c);
}

void D3DAnimatedCubemap::AddFrame(D3DCubemap* cubemap) {
  // A skipped null closes the gap: if the second of three loads gives null, the third cubemap gets
  // index 1 and the cycle is one step shorter.
  if (cubemap) frames.push_back(cubemap);
}

D3DCubemap* D3DAnimatedCubemap::GetFrame(int32_t index) const {
  int32_t i = AnimationWrapIndex(index, (int32_t)frames.size());
  return i < 0 ? nullptr : frames[(size_t)i];
}

D3DCubemap* D3DAnimatedCubemap::GetCurrentFrame() const {
  int32_t i = AnimationFrameIndex((uint32_t)D3DInterface::GetTime(), frameTime, pingPong, (int32_t)frames.size());
  return i < 0 ? nullptr : frames[(size_t)i];
}
