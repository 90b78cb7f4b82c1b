// The picture of a save: read from the last drawn frame, resampled into a
// 512 x 512 image and written as a JPEG beside the save.
#include "game/saves/save_picture.h"

#include <cstdio>
#include <string>

#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "game/saves/save_io.h"
#include "game/saves/saves.h"
#include "platform/system/file_system.h"

namespace save_picture {

// Turns a percentage rectangle of the last drawn frame into a picture beside a save.
// WriteSaveThumbnail runs the whole path: it removes the old pictures, reads and crops the frame,
// drops a blank one, then sizes, resamples and writes the rest. Both the frame and the JPEG
// encoder come through the shared hooks, so SetSavePictureHooks has to run first or no picture is
// made.
SavePictureHooks g_hooks;
// The interface's own generator for the blank test; no game stream is used.
uint32_t g_pick = 0x2545F491u;

// Result is 0..n-1; n must be at least 1, as it is the divisor. The multiplication wraps modulo
// 2^32 by design, and the low 8 bits are dropped because they repeat soonest in this kind of
// generator.
int32_t Pick(int32_t n) {
  g_pick = g_pick * 1664525u + 1013904223u;
  return static_cast<int32_t>((g_pick >> 8) % static_cast<uint32_t>(n));
}

// Pixels compare without their unused top byte.
bool Same(uint32_t a, uint32_t b) { return ((a ^ b) & 0x00FFFFFFu) == 0; }

// Inserts ".WxH" before the last "." of the file part of a name.
std::string WithSizePart(const std::string& name, int32_t width, int32_t height) {
  const size_t last = name.find_last_of("\\/");
  const size_t dot = name.rfind('.');
  // A dot before the last separator belongs to a folder: "a.b\save" stays as it is, while
  // "x\save.jpg" at 512 by 384 becomes "x\save.512x384.jpg".
  if (dot == std::string::npos || (last != std::string::npos && dot < last)) return name;
  char size[32];
  snprintf(size, sizeof size, ".%dx%d", width, height);
  return name.substr(0, dot) + size + name.substr(dot);
}

}  // namespace save_picture

void SetSavePictureHooks(const SavePictureHooks& hooks) { save_picture::g_hooks = hooks; }
const SavePictureHooks& GetSavePictureHooks() { return save_picture::g_hooks; }

void SavePictureSize(int32_t o, int32_t u, int32_t* width, int32_t* height) {
  // 1024 x 768 gives 512 x 384; a smaller source is enlarged the same way. The division truncates,
  // so a very flat source such as 2000 x 3 gets height 0, which the caller has to test.
  if (u < o) {
    *width = SAVE_PICTURE_SIZE;
    *height = static_cast<int32_t>(static_cast<int64_t>(u) * SAVE_PICTURE_SIZE / o);
  } else {
    *height = SAVE_PICTURE_SIZE;
    *width = static_cast<int32_t>(static_cast<int64_t>(o) * SAVE_PICTURE_SIZE / u);
  }
}

void ResampleSavePicture(const uint32_t* source, int32_t o, int32_t u, int32_t width, int32_t height,
                         std::vector<uint32_t>* out) {
  out->assign(static_cast<size_t>(SAVE_PICTURE_SIZE) * SAVE_PICTURE_SIZE, 0xFF000000u);
  for (int32_t i = 0; i < height && i < SAVE_PICTURE_SIZE; ++i) {
    // Scales the picture row back to the source: with u 768 and height 384, row 100 reads around
    // source row 200. As i stays below height, the result stays below u.
    const int32_t row = static_cast<int32_t>(static_cast<int64_t>(i) * u / height);
    for (int32_t j = 0; j < width && j < SAVE_PICTURE_SIZE; ++j) {
      const int32_t column = static_cast<int32_t>(static_cast<int64_t>(j) * o / width);
      uint32_t r = 0, g = 0, b = 0, weight = 0;
      for (int32_t dy = -1; dy <= 1; ++dy) {
        const int32_t y = row + dy;
        if (y < 0 || y >= u) continue;
        for (int32_t dx = -1; dx <= 1; ++dx) {
          const int32_t x = column + dx;
          if (x < 0 || x >= o) continue;
          // The weights add up to 13 inside the source, 10 on an edge and 8 in a corner. The
          // centre pixel is always inside, so the later division by weight cannot be by zero.
          const uint32_t w = dx == 0 && dy == 0 ? 5 : 1;
          const uint32_t p = source[static_cast<size_t>(y) * static_cast<size_t>(o) + static_cast<size_t>(x)];
          r += w * ((p >> 16) & 0xFF);
          g += w * ((p >> 8) & 0xFF);
          b += w * (p & 0xFF);
          weight += w;
        }
      }
      (*out)[static_cast<size_t>(i) * SAVE_PICTURE_SIZE + static_cast<size_t>(j)] =
          0xFF000000u | (r / weight) << 16 | (g / weight) << 8 | (b / weight);
    }
  }
}

int32_t CGameSaves::WriteSaveThumbnail(const char* name, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                       int32_t sizePart) {
  using namespace save_picture;
  // Tested before the deletion below, so a refused name removes nothing.
  if (!name || !CFileManager::IsSafeOutputName(name)) return 0;
  DeleteSaveThumbnails(name);
  if (left < 0 || left >= right || right > 100 || top < 0 || top >= bottom || bottom > 100) return 0;
  if (!g_hooks.readFrame || !g_hooks.writeJpeg) return 0;
  std::vector<uint32_t> frame;
  int32_t screenWidth = 0, screenHeight = 0;
  // The exact size match is what keeps the crop's indices inside the frame.
  if (!g_hooks.readFrame(&frame, &screenWidth, &screenHeight) || screenWidth < 1 || screenHeight < 1 ||
      frame.size() != static_cast<size_t>(screenWidth) * static_cast<size_t>(screenHeight))
    return 0;
  const int32_t x0 = static_cast<int32_t>(static_cast<int64_t>(left) * screenWidth / 100);
  const int32_t x1 = static_cast<int32_t>(static_cast<int64_t>(right) * screenWidth / 100);
  const int32_t y0 = static_cast<int32_t>(static_cast<int64_t>(top) * screenHeight / 100);
  const int32_t y1 = static_cast<int32_t>(static_cast<int64_t>(bottom) * screenHeight / 100);
  const int32_t o = x1 - x0, u = y1 - y0;
  // A thin rectangle can round to nothing: 0 to 1 percent of a 50 pixel wide screen is 0 pixels.
  if (o < 1 || u < 1) return 0;
  std::vector<uint32_t> source(static_cast<size_t>(o) * static_cast<size_t>(u));
  for (int32_t y = 0; y < u; ++y)
    for (int32_t x = 0; x < o; ++x)
      source[static_cast<size_t>(y) * o + x] = frame[static_cast<size_t>(y0 + y) * screenWidth + (x0 + x)];
  // A screen of one colour gives no picture.
  const uint32_t corner = source[0];
  // Six samples stand in for a full scan: the four corners, then two picked pixels, which are
  // drawn only when the corners agree.
  if (Same(corner, source[o - 1]) && Same(corner, source[static_cast<size_t>(u - 1) * o]) &&
      Same(corner, source.back()) && Same(corner, source[Pick(o * u)]) && Same(corner, source[Pick(o * u)]))
    return 0;
  int32_t width = 0, height = 0;
  SavePictureSize(o, u, &width, &height);
  if (width < 1 || height < 1) return 0;
  std::vector<uint32_t> picture;
  ResampleSavePicture(source.data(), o, u, width, height, &picture);
  const std::string file = sizePart ? WithSizePart(name, width, height) : std::string(name);
  // Written beside the target and renamed over it when complete.
  const std::string host = SaveHostPath(file.c_str()).c_str(), temp = host + ".tmp";
  MakePathFolders(host.c_str());
  // The rename runs only after the encoder reports success, so a failed write leaves no partial
  // file under the final name.
  if (!g_hooks.writeJpeg(sys::HostPath(temp.c_str()).c_str(), picture.data()) || !sys::RenameFile(temp.c_str(), host.c_str())) {
    sys::DeleteFile(temp.c_str());
    LogWarning("Save picture %s was not written", file.c_str());
    return 0;
  }
  // Registered only once the file exists under its final name.
  save_io::RegisterOutputFile(file.c_str());
  return 1;
}
