/*
 * Turns a visual name into a file to load and a scale for it. ResolveModelFile cuts the name at
 * its "@", puts one number in place of the variant range and looks the result up on disk. The
 * scale functions share ParseScaleRange and need the original name, since a resolved one has lost
 * its scale part. Random draws go through g_VisualNameRandom.
 */
#include "view/model_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/Misc/file_manager.h"
#include "game/session/game.h"

namespace model_file {

int32_t DefaultRandom() { return CGame::m_nGameState == GAME_STATE_EDITOR ? std::rand() : 0; }

bool ContainsNoCase(const std::string& text, const char* part) {
  const size_t n = std::strlen(part);
  if (text.size() < n) return false;
  for (size_t i = 0; i + n <= text.size(); ++i) {
    size_t k = 0;
    while (k < n && std::tolower((unsigned char)text[i + k]) == std::tolower((unsigned char)part[k])) ++k;
    if (k == n) return true;
  }
  return false;
}

// A file time of 0 counts as missing. The path goes in as an argument, so a percent sign in it is
// not read as a format.
bool Exists(const std::string& path) { return CFileManager::GetFileTime("%s", path.c_str()) != 0; }

}  // namespace model_file

int32_t (*g_VisualNameRandom)() = model_file::DefaultRandom;

bool IsParticleName(const char* name) { return name && model_file::ContainsNoCase(name, ".prt"); }

std::string ResolveModelFile(const char* name, int32_t* variant, int32_t* exists, std::string* path) {
  if (exists) *exists = 1;
  std::string work = name ? name : "";
  if (const size_t at = work.find('@'); at != std::string::npos) work.resize(at);
  if (const size_t open = work.rfind('['); open != std::string::npos) {
    const size_t close = work.find(']', open);
    int lo = 0, hi = 0;
    if (close != std::string::npos && std::sscanf(work.c_str() + open, "[%d-%d]", &lo, &hi) == 2 && hi >= lo) {
      int32_t v = variant ? *variant : -1;
      if (v < 0) {
        // Taken in 64 bits so a very wide range cannot overflow. For "[1-4]" a draw of 6 gives 1 +
        // 6 % 4 = 3.
        const int64_t span = int64_t(hi) - lo + 1;
        const int64_t r = std::max<int32_t>(g_VisualNameRandom(), 0);
        v = static_cast<int32_t>(lo + r % span);
      } else {
        // A variant chosen earlier is kept if it still fits: 7 in "[1-4]" becomes 4.
        v = std::clamp(v, lo, hi);
      }
      if (variant) *variant = v;
      work = work.substr(0, open) + std::to_string(v) + work.substr(close + 1);
    }
  }
  const bool particle = model_file::ContainsNoCase(work, ".prt");
  const std::string full = (particle ? "Particles\\" : "Models\\") + work;
  if (path) *path = full;
  // An empty name would otherwise look up the bare folder.
  if (!work.empty() && model_file::Exists(full)) return particle ? full : work;
  if (exists) *exists = 0;
  return kDefaultModelFile;
}

void ParseScaleRange(const char* name, float* minimum, float* maximum) {
  *minimum = *maximum = 1.0f;
  const char* at = name ? std::strchr(name, '@') : nullptr;
  if (!at) return;
  float a = 0.0f, b = 0.0f;
  const int n = std::sscanf(at + 1, "%f-%f", &a, &b);
  if (n == 2) {
    *minimum = a, *maximum = b;
  } else if (n == 1) {
    *minimum = *maximum = a;
  }
}

bool ScaleFromName(const char* name, float* scale) {
  float lo, hi;
  ParseScaleRange(name, &lo, &hi);
  if (lo == 1.0f && hi == 1.0f) return false;
  if (lo == hi) {
    *scale = lo;
  } else {
    // Dividing by 999 lets the draw reach both ends: remainder 0 gives lo, 999 gives hi.
    const int32_t r = std::max<int32_t>(g_VisualNameRandom(), 0);
    *scale = lo + static_cast<float>(r % 1000) / 999.0f * (hi - lo);
  }
  return true;
}

float ClampScaleToName(const char* name, float scale) {
  float lo, hi;
  ParseScaleRange(name, &lo, &hi);
  // The ends may be written in either order, as in "@2-1", but std::clamp needs the lower one
  // first.
  return std::clamp(scale, std::min(lo, hi), std::max(lo, hi));
}
