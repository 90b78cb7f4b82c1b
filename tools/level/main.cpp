// level: builds a level file from a readable description through the game's
// own world creation and level writer, and dumps a level file back.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/3dCore/Terrain/water_params.h"
#include "engine/Misc/error.h"
#include "engine/Misc/int_math.h"
#include "game/objects/storeable.h"
#include "game/objects/storeable_text.h"
#include "game/world/level_file.h"
#include "game/world/world.h"
#include "tools/tool_cli.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  level build DESCRIPTION OUTPUT.lnd   build a level file\n"
    "  level dump LEVEL.lnd                 print a level file's contents\n"
    "  level --help\n"
    "\n"
    "Description lines (# starts a comment; cells and samples count from 0):\n"
    "  name TEXT                         level name\n"
    "  size WIDTH HEIGHT                 cells, 4..256 each (the largest map the game loads)\n"
    "  gametypes MASK                    game-type mask (default 0xFFFFFFFF)\n"
    "  heights-pgm FILE                  heights from a grey picture (P2 or P5)\n"
    "                                    stretched over the map\n"
    "  hills SEED COUNT RADIUS HEIGHT    add round hills (radius in samples)\n"
    "  base HEIGHT                       set every sample (default 4096)\n"
    "  water LEVEL X0 Y0 X1 Y1 [KIND [TEXA TEXB]]\n"
    "                                    a water surface over the cell rectangle;\n"
    "                                    KIND water, lava or reflective-lava\n"
    "  layer INDEX TEXTURE               entry of the 24 surface textures\n"
    "  texture BX0 BY0 BX1 BY1 VALUE     texture word of the block rectangle\n"
    "  grass X0 Y0 X1 Y1 KIND DENSITY    grass cells (KIND 1..4 draws with the\n"
    "                                    surface texture 15 + KIND, 0 none)\n"
    "  start SLOT RACE X Y               starting point (slot 0..15, cells)\n"
    "  object Storeable ...              an object line of the level, written as\n"
    "                                    given (design names are read by the game)\n"
    "  passive RECORD X Y [HEADING]      an ownerless object (passive, deposit,\n"
    "                                    artefact) at the centre of cell (X, Y),\n"
    "                                    standing on the ground\n"
    "  resource-field RECORD X0 Y0 X1 Y1 STEP\n"
    "                                    deposits of the record on every STEP-th\n"
    "                                    cell of the rectangle, on the ground\n"
    "  header KEY FIRST SECOND           header entry\n"
    "  config-name TEXT                  next world configuration name\n"
    "  config-day LENGTH START END       day length and sunrise/sunset\n"
    "  clock TICKS                       the level clock\n"
    "  config-key TIME V1 ... V39        a day-time key: its time (1/256 of a\n"
    "                                    day) and up to 39 values (the rest 0)\n";

// Returns the exit code 1 so that callers can report and leave in one statement.
int Fail(const std::string& what) {
  std::fprintf(stderr, "level: %s\n", what.c_str());
  return 1;
}

// Reads a grey picture, as text numbers (P2) or raw bytes (P5), into one value per pixel, row by
// row. The outputs for size and maximum are set only on success, while the pixel list may be
// partly filled when it fails.
bool ReadPgm(const std::string& path, int32_t* w, int32_t* h, std::vector<uint32_t>* pixels, uint32_t* maxValue) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string magic;
  in >> magic;
  // Reads one number after skipping blanks and whole comment lines. It serves the header of both
  // forms and the pixels of the text form.
  auto next = [&in](int64_t* v) {
    while (in >> std::ws && in.peek() == '#') {
      std::string skip;
      std::getline(in, skip);
    }
    return static_cast<bool>(in >> *v);
  };
  int64_t W = 0, H = 0, M = 0;
  if ((magic != "P2" && magic != "P5") || !next(&W) || !next(&H) || !next(&M)) return false;
  // The limits are tested before the pixel list is sized, which caps it at 4096 * 4096 entries. A
  // maximum of 0 must not pass because Apply divides by it.
  if (W <= 0 || H <= 0 || W > 4096 || H > 4096 || M <= 0 || M > 65535) return false;
  pixels->resize(static_cast<size_t>(W * H));
  if (magic == "P5") {
    // One separator byte stands between the header and the raw pixels. Skipping blanks in general
    // would swallow pixels whose value happens to be that of a blank.
    in.get();
    for (uint32_t& p : *pixels) {
      int a = in.get();
      if (a < 0) return false;
      // With a maximum above 255 a pixel takes two bytes, the high one first: bytes 1 and 44 make
      // 300.
      if (M > 255) {
        int b = in.get();
        if (b < 0) return false;
        a = a << 8 | b;
      }
      p = static_cast<uint32_t>(a);
    }
  } else {
    for (uint32_t& p : *pixels) {
      int64_t v = 0;
      if (!next(&v) || v < 0 || v > M) return false;
      p = static_cast<uint32_t>(v);
    }
  }
  *w = static_cast<int32_t>(W);
  *h = static_cast<int32_t>(H);
  *maxValue = static_cast<uint32_t>(M);
  return true;
}

// What Parse gathers from the text and Build turns into a world. Size, name and game types are
// needed to create the world, the steps change it, and the ground and object entries are placed
// after that.
struct Description {
  std::string name = "level";
  // Width 0 means that no size line has been read; Parse refuses the description in that case.
  int32_t width = 0, height = 0;
  uint32_t gameTypes = 0xFFFFFFFFu;
  std::vector<std::vector<std::string>> steps;  // applied after Create, in order
  // Holds the text after the word "object". Build appends the lines it makes from the ground
  // entries, so the description's own lines come first.
  std::vector<std::string> objects;
  // Ownerless objects placed on the ground once the heights are known:
  // record, cell rectangle, step and heading (-1: varied per cell).
  struct Ground {
    std::string record;
    // The far corner belongs to the rectangle, and the step counts cells in both directions.
    int32_t x0, y0, x1, y1, step, heading;
  };
  std::vector<Ground> ground;
};

// Splits the description into lines and checks the ones that need no world. The others are stored
// for Apply, because their ranges depend on the created world. On failure it returns false with
// the reason in the error text.
bool Parse(const std::string& path, Description* d, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    // A hash mark counts as a comment only as the first character of a line; after a key it stays
    // part of the value, as in "name Map #2".
    if (start == std::string::npos || line[start] == '#') continue;
    line = line.substr(start);
    std::istringstream words(line);
    std::string key;
    words >> key;
    std::string rest;
    // Takes the remainder of the line from its first non-blank character, so names and object
    // lines keep their inner spaces. It stays empty when the key stands alone.
    std::getline(words >> std::ws, rest);
    if (key == "name") {
      d->name = rest;
    } else if (key == "size") {
      std::istringstream r(rest);
      if (!(r >> d->width >> d->height) || d->width < 4 || d->height < 4 || d->width > LEVEL_MAX_SIDE ||
          d->height > LEVEL_MAX_SIDE) {
        *error = path + ":" + std::to_string(lineNo) + ": size out of range (4.." + std::to_string(LEVEL_MAX_SIDE) + ")";
        return false;
      }
    } else if (key == "gametypes") {
      // Base 0 lets the prefix decide: 0x means hexadecimal, a leading 0 octal, anything else
      // decimal.
      d->gameTypes = static_cast<uint32_t>(std::strtoul(rest.c_str(), nullptr, 0));
    } else if (key == "object") {
      d->objects.push_back(rest);
    } else if (key == "passive" || key == "resource-field") {
      std::istringstream r(rest);
      Description::Ground g{};
      // The mark for a heading that varies from cell to cell. A resource field keeps it, a passive
      // line replaces it below.
      g.heading = -1;
      bool ok = static_cast<bool>(r >> g.record >> g.x0 >> g.y0);
      if (key == "passive") {
        // A passive object is a field of one cell, so Build can place both kinds with the same
        // loops.
        g.x1 = g.x0, g.y1 = g.y0, g.step = 1;
        // A missing heading leaves the -1 from above, which the range test would refuse, so it
        // becomes 0.
        if (ok && !(r >> g.heading)) g.heading = 0;
        ok = ok && g.heading >= 0 && g.heading <= 255;
      } else {
        // Build adds the step to its loop counters, so a step of 0 would keep it looping for ever.
        // The corners must be in order, as Build's map test relies on it.
        ok = ok && static_cast<bool>(r >> g.x1 >> g.y1 >> g.step) && g.step >= 1 && g.step <= 64 && g.x1 >= g.x0 &&
             g.y1 >= g.y0;
      }
      if (!ok) {
        *error = path + ":" + std::to_string(lineNo) + ": " + key + (key == "passive" ? ": RECORD X Y [HEADING]" : ": RECORD X0 Y0 X1 Y1 STEP");
        return false;
      }
      d->ground.push_back(g);
    } else {
      static const char* const known[] = {"heights-pgm", "hills", "base",   "water",      "layer",     "texture",
                                          "grass",       "start", "header", "config-name", "config-day", "clock",
                                          "config-key"};
      // Unknown keys are refused here, which is why the chain of cases in Apply has no final else.
      // A new key needs an entry in this list and a case there.
      bool ok = false;
      for (const char* k : known) ok |= key == k;
      if (!ok) {
        *error = path + ":" + std::to_string(lineNo) + ": unknown line '" + key + "'";
        return false;
      }
      // A step is three strings: the key, its values, and the line number that Apply puts into its
      // messages.
      std::vector<std::string> step{key, rest, std::to_string(lineNo)};
      d->steps.push_back(step);
    }
  }
  // Tested after the last line, so the size line may stand anywhere in the description.
  if (d->width == 0) {
    *error = path + ": no size line";
    return false;
  }
  return true;
}

// Carries out one stored step on a world that already has its size. Steps run in the order of the
// description and see what earlier ones left: a base line after a hills line wipes the hills out.
// On failure it returns false with the message set, and Build gives up without writing a file.
bool Apply(CWorld* w, const std::vector<std::string>& step, const std::string& folder, std::string* error) {
  const std::string& key = step[0];
  std::istringstream r(step[1]);
  auto bad = [&](const char* why) {
    *error = "line " + step[2] + ": " + key + ": " + why;
    return false;
  };
  // Heights are counted in samples, so their limits come from the height array and not from the
  // map's width and height in cells.
  const int32_t sw = w->m_arrAltitudesEx.SizeX(), sh = w->m_arrAltitudesEx.SizeY();
  if (key == "base") {
    int64_t v = 0;
    // Read into 64 bits, so that a value too large for a sample is refused here and not cut down
    // by the cast.
    if (!(r >> v) || v < 0 || v > 0x7FFF) return bad("height 0..32767");
    w->m_arrAltitudesEx.Fill(static_cast<uint16_t>(v));
  } else if (key == "heights-pgm") {
    std::string file = step[1];
    // A relative picture path is taken from the description's folder, so the result does not
    // depend on the current folder.
    if (!file.empty() && file[0] != '/') file = folder + file;
    int32_t pw = 0, ph = 0;
    uint32_t maxValue = 0;
    std::vector<uint32_t> pixels;
    if (!ReadPgm(file, &pw, &ph, &pixels, &maxValue)) return bad("cannot read the picture");
    // The picture is stretched smoothly (bilinear, pixel centres on sample
    // centres) over the map; black is height 4096, white 4096 + 8192.
    auto axis = [](int32_t i, int32_t samples, int32_t pixels, int32_t* a, int32_t* b, int64_t* t) {
      // With 4 samples over 2 pixels, sample 1 gives 3 * 2 - 4 = 2. A pixel is 8 such units wide,
      // so the sample lies a quarter of the way from pixel 0 to pixel 1. Sample 0 would give -2,
      // before the first pixel's centre, and is held at 0.
      const int64_t x = std::max<int64_t>(int64_t(2 * i + 1) * pixels - samples, 0);  // in 1 / (2 samples)
      *a = static_cast<int32_t>(std::min<int64_t>(x / (2 * int64_t(samples)), pixels - 1));
      *b = std::min(*a + 1, pixels - 1);
      *t = x - int64_t(*a) * 2 * samples;
    };
    // One pixel step equals this many units of the fractions from axis, so dx - tx and tx are the
    // weights of the left and right pixel.
    const int64_t dx = 2 * int64_t(sw), dy = 2 * int64_t(sh);
    auto at = [&](int32_t x, int32_t y) { return int64_t(pixels[size_t(y) * size_t(pw) + size_t(x)]); };
    for (int32_t j = 0; j < sh; ++j)
      for (int32_t i = 0; i < sw; ++i) {
        int32_t x0, x1, y0, y1;
        int64_t tx, ty;
        axis(i, sw, pw, &x0, &x1, &tx);
        axis(j, sh, ph, &y0, &y1, &ty);
        tx = std::min(tx, dx), ty = std::min(ty, dy);
        // Blends along x in the upper and lower row, then along y. The weights of the four pixels
        // add up to dx * dy, which the last line divides away again, so the whole sum stays in
        // integers.
        const int64_t top = at(x0, y0) * (dx - tx) + at(x1, y0) * tx;
        const int64_t bottom = at(x0, y1) * (dx - tx) + at(x1, y1) * tx;
        const int64_t p = top * (dy - ty) + bottom * ty;
        // An even grey of 128 out of 255 gives 8192 * 128 / 255 = 4112, so the sample becomes
        // 8208. The division comes last to keep precision, and the product before it needs 64
        // bits.
        w->m_arrAltitudesEx.At(i, j) = static_cast<uint16_t>(4096 + int64_t(8192) * p / (int64_t(maxValue) * dx * dy));
      }
  } else if (key == "hills") {
    uint32_t seed = 0;
    int32_t count = 0, radius = 0, height = 0;
    // The radius must be positive because its square is a divisor below. A height may be negative,
    // which digs hollows.
    if (!(r >> seed >> count >> radius >> height) || count < 0 || count > 10000 || radius <= 0 || radius > 1024)
      return bad("SEED COUNT RADIUS HEIGHT");
    for (int32_t k = 0; k < count; ++k) {
      // Separate statements fix the order of the two draws, x before y.
      const int32_t cx = static_cast<int32_t>(RandomNext(seed) % static_cast<uint32_t>(sw));
      const int32_t cy = static_cast<int32_t>(RandomNext(seed) % static_cast<uint32_t>(sh));
      // The square around the centre is clipped to the map, so a hill near the border is cut off
      // and not moved.
      for (int32_t j = std::max(0, cy - radius); j <= std::min(sh - 1, cy + radius); ++j)
        for (int32_t i = std::max(0, cx - radius); i <= std::min(sw - 1, cx + radius); ++i) {
          // The added height falls off with the squared distance: radius 10 and height 1000 give
          // 1000 at the centre, 1000 * (100 - 25) / 100 = 750 at distance 5, and nothing at the
          // rim.
          const int64_t d2 = int64_t(i - cx) * (i - cx) + int64_t(j - cy) * (j - cy), r2 = int64_t(radius) * radius;
          // The corners of the square lie outside the circle, where the formula would change sign.
          if (d2 >= r2) continue;
          int64_t v = w->m_arrAltitudesEx.At(i, j) + int64_t(height) * (r2 - d2) / r2;
          // Overlapping hills add up, so the sum is held within the same 0..32767 that a base line
          // accepts.
          w->m_arrAltitudesEx.At(i, j) = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 0x7FFF));
        }
    }
  } else if (key == "water") {
    int32_t level = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!(r >> level >> x0 >> y0 >> x1 >> y1) || level < 0 || level > 0x7FFF) return bad("LEVEL X0 Y0 X1 Y1");
    // Cells refer to their surface by a 16-bit index. This limit keeps the highest index handed
    // out at 0xFFFE.
    if (w->m_arrWaterSurfaces.size() >= 0xFFFF) return bad("too many water surfaces");
    CWaterSurface s;
    s.nLevel = static_cast<uint16_t>(level);
    s.colour[0] = 0.1f;
    s.colour[1] = 0.3f;
    s.colour[2] = 0.6f;
    // Optional kind (the record's fourth value: bit 0 lava, bit 1 reflective)
    // and the two texture names (the texture switch, third value).
    std::string kind;
    // Without a kind the surface stays plain water, and texture names can follow only after a
    // kind.
    if (r >> kind) {
      if (kind == "lava") s.values[3] = 1;
      else if (kind == "reflective-lava") s.values[3] = 3;
      else if (kind != "water") return bad("KIND is water, lava or reflective-lava");
      if (s.values[3]) {
        // Lava glows: the shader's defaults with hot surface colours.
        c_WATER_PARAMS p;
        // The defaults must come first, as they would overwrite the colours and the lava type set
        // after them.
        WaterParamsSetDefaults(&p);
        const float hot[8] = {1.0f, 0.55f, 0.1f, 1.0f, 0.7f, 0.1f, 0.0f, 1.0f};
        for (int k = 0; k < 8; ++k) p.field[WATER_FIELD_COLOUR1 + k].f = hot[k];
        // The lava type is 1 for plain lava and 2 for reflective lava, unlike the bit values 1 and
        // 3 kept in the record.
        p.field[WATER_FIELD_LAVA_TYPE].i = s.values[3] == 3 ? 2 : 1;
        // Copies the raw bits, since some fields hold floats and others integers; a conversion by
        // value would spoil one of the two.
        for (int k = 0; k < 52; ++k) std::memcpy(&s.params[k], &p.field[k], 4);
      }
      std::string a, b;
      // The texture names come as a pair; one name alone is an error, and without names the
      // texture switch is left alone.
      if (r >> a) {
        if (!(r >> b)) return bad("two texture names");
        s.textureA = CString(a.c_str());
        s.textureB = CString(b.c_str());
        s.values[2] = 1;
      }
    }
    w->m_arrWaterSurfaces.push_back(s);
    const uint16_t index = static_cast<uint16_t>(w->m_arrWaterSurfaces.size() - 1);
    // Both corners belong to the rectangle, and parts outside the map are dropped without an
    // error. Where two water lines overlap, the later one takes the cells, while the earlier
    // surface stays in the list.
    for (int32_t y = std::max(0, y0); y <= std::min(y1, w->m_nHeight - 1); ++y)
      for (int32_t x = std::max(0, x0); x <= std::min(x1, w->m_nWidth - 1); ++x) w->m_arrWater.At(x, y) = index;
  } else if (key == "layer") {
    int32_t index = -1;
    std::string texture;
    // The limit is the real size of the texture set, so the index cannot reach beyond it.
    if (!(r >> index >> texture) || index < 0 || index >= w->m_arrTexturesSet.GetSize()) return bad("INDEX 0..23 TEXTURE");
    w->m_arrTexturesSet[index] = CString(texture.c_str());
  } else if (key == "texture") {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t value = 0;
    // The switch to hexadecimal comes after the corners, so these are decimal and only the value
    // is hexadecimal: 10 as the value means 16.
    if (!(r >> x0 >> y0 >> x1 >> y1 >> std::hex >> value)) return bad("BX0 BY0 BX1 BY1 VALUE(hex)");
    // This rectangle counts terrain blocks, so it is clipped to the block counts and not to the
    // cells.
    for (int32_t y = std::max(0, y0); y <= std::min(y1, w->m_nBlocksY - 1); ++y)
      for (int32_t x = std::max(0, x0); x <= std::min(x1, w->m_nBlocksX - 1); ++x) w->m_arrTextures.At(x, y) = value;
  } else if (key == "grass") {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0, kind = 0, density = 0;
    if (!(r >> x0 >> y0 >> x1 >> y1 >> kind >> density) || kind < 0 || kind > 4 || density < 0 || density > 255)
      return bad("X0 Y0 X1 Y1 KIND(0..4) DENSITY(0..255)");
    for (int32_t y = std::max(0, y0); y <= std::min(y1, w->m_nHeight - 1); ++y)
      for (int32_t x = std::max(0, x0); x <= std::min(x1, w->m_nWidth - 1); ++x) {
        // A grass cell: first byte 0, the kind in the low half of the second
        // (texture-set entry 15 + kind); the first byte 1 is a lava cell.
        CGrassCell& g = w->m_arrGrasses.At(x, y);
        g.b[0] = 0;
        g.b[1] = static_cast<uint8_t>(kind);
        g.b[2] = static_cast<uint8_t>(density);
      }
  } else if (key == "start") {
    int32_t slot = -1, race = 0, x = -1, y = -1;
    // A starting point outside the map is an error, unlike the rectangles above, which are
    // clipped.
    if (!(r >> slot >> race >> x >> y) || slot < 0 || slot > 15 || x < 0 || y < 0 || x >= w->m_nWidth ||
        y >= w->m_nHeight)
      return bad("SLOT 0..15 RACE X Y (inside the map)");
    // The leading 1 marks the slot as present, which Dump tests before printing it. A second line
    // for the same slot replaces the first.
    w->m_levelHeader.starts[slot] = {1, race, x, y};
  } else if (key == "header") {
    int32_t k = 0, a = 0, b = 0;
    // The numbers are read as 32-bit values so that negative or oversized ones are refused here;
    // the casts below would silently wrap them.
    if (!(r >> k >> a >> b) || k < 0 || k > 0xFFFF || a < 0 || a > 0xFFFF || b < 0 || b > 0xFFFF)
      return bad("KEY FIRST SECOND (0..65535)");
    w->SetHeaderEntry(static_cast<uint16_t>(k), static_cast<uint16_t>(a), static_cast<uint16_t>(b));
  } else if (key == "config-name") {
    // Uses the raw text of the step and not the word stream, so a name may contain spaces. Names
    // are added in order, after Build has removed the default ones.
    w->m_Config.names.Add(CString(step[1].c_str()));
  } else if (key == "config-day") {
    if (!(r >> w->m_Config.nDayLength >> w->m_Config.nDayStart >> w->m_Config.nDayEnd)) return bad("LENGTH START END");
  } else if (key == "clock") {
    if (!(r >> w->m_nLevelClock)) return bad("TICKS");
  } else if (key == "config-key") {
    // The record's words hold the key's floats.
    CWorldConfigRecord record;
    float v = 0.0f;
    int32_t n = 0;
    while (n < 40 && r >> v) std::memcpy(&record.v[n++], &v, sizeof v);
    // The stream must have been read to its end. A word that is not a number stops the loop early,
    // and a 41st number is left over; both leave text behind and are refused.
    if (n == 0 || !r.eof()) return bad("TIME and up to 39 numbers");
    w->m_Config.records.push_back(record);
  }
  return true;
}

// Links the objects Build places to their description lines. It is reached through a function
// because Build fills it while WrittenLine, a plain callback that receives just the object, has to
// look it up.
std::map<const CStoreable*, std::string>& ObjectLines() {
  static std::map<const CStoreable*, std::string> lines;
  return lines;
}

// The formatter that Build installs for saving. It returns 1 with the line filled in, or 0 with
// the line untouched for an object Build did not register.
int WrittenLine(const CStoreable* object, CString* line) {
  auto it = ObjectLines().find(object);
  if (it == ObjectLines().end()) return 0;
  *line = it->second.c_str();
  return 1;
}

// Runs the stages in a fixed order: parse, create the world, apply the steps, classify the cells,
// place the objects, save. Objects come after the steps because their height is taken from the
// finished ground.
int Build(const std::string& descPath, const std::string& out) {
  Description d;
  std::string error;
  if (!Parse(descPath, &d, &error)) return Fail(error);
  std::string folder;
  size_t slash = descPath.find_last_of('/');
  // The slash is kept so that Apply can simply put the folder before a file name. A bare file name
  // leaves the folder empty, which means the current one.
  if (slash != std::string::npos) folder = descPath.substr(0, slash + 1);
  CWorld world;
  world.Create(d.name.c_str(), d.width, d.height, d.gameTypes);
  bool configNamed = false;
  for (const auto& step : d.steps) {
    // Create may leave names in the configuration. The first config-name line clears them, and the
    // later ones add to the list.
    if (step[0] == "config-name" && !configNamed) {
      world.m_Config.names.RemoveAll();
      configNamed = true;
    }
    if (!Apply(&world, step, folder, &error)) return Fail(descPath + ": " + error);
  }
  // Runs once the steps are done, so that it works on the final heights and water, and before the
  // level is saved.
  world.ClassifyCells(world.m_rcMap);
  for (const Description::Ground& g : d.ground) {
    // Four comparisons are enough, because Parse has made sure that the second corner is not below
    // the first.
    if (g.x0 < 0 || g.y0 < 0 || g.x1 >= d.width || g.y1 >= d.height)
      return Fail(descPath + ": " + g.record + " outside the map");
    for (int32_t cy = g.y0; cy <= g.y1; cy += g.step)
      for (int32_t cx = g.x0; cx <= g.x1; cx += g.step) {
        // A cell is 256 units wide, and 128 more leads to its centre: cell 3 gives 896.
        const int32_t x = cx * 256 + 128, y = cy * 256 + 128;
        // Headings of a field vary from cell to cell, the same on every build.
        const int32_t heading = g.heading >= 0 ? g.heading : (cx * 37 + cy * 91) & 0xFF;
        // The placement is written as text in the form of an object line, so it passes through the
        // same reading and checking below as the lines of the description.
        d.objects.push_back("Storeable " + g.record + " -1 100 " + std::to_string(x) + " " + std::to_string(y) + " " +
                            std::to_string(world.GetHeight(x, y)) + " " + std::to_string(heading) + " 0 0 1.0 -1 0");
      }
  }
  // Object lines go into the file as written: a plain map object marks each
  // line's place on the grid (so the writer's block order holds) and the
  // formatter gives back its line. The game resolves the designs on loading.
  for (const std::string& line : d.objects) {
    CStoreableLine v;
    if (!ParseStoreableLine(line.c_str(), &v)) return Fail(descPath + ": object line does not read: " + line);
    // Negative places need their own test, since integer division rounds towards zero and -5 / 256
    // would pass as cell 0.
    if (v.x < 0 || v.x / 256 >= d.width || v.y < 0 || v.y / 256 >= d.height)
      return Fail(descPath + ": object outside the map: " + line);
    CStoreable* mark = new CStoreable;
    CPosition pos;
    // The test above keeps this within 16 bits: on the largest map, 256 cells wide, the last place
    // is 65535.
    pos.x = static_cast<uint16_t>(v.x);
    pos.y = static_cast<uint16_t>(v.y);
    mark->CreatePosition(&world, pos, CDirection(), 1, 0, 0);
    // The address is the key, so the object has to stay alive until saving is over.
    ObjectLines()[mark] = line;
    mark->Release();  // the grid holds it
  }
  // The formatter is in place only while the level is saved. It is taken out before the result is
  // looked at, so a failed save does not leave it behind.
  SetLevelObjectLineFormatter(WrittenLine);
  const int saved = world.SaveLevel(out.c_str(), 1, 0);
  SetLevelObjectLineFormatter(nullptr);
  if (!saved) return Fail("cannot write " + out);
  return 0;
}

// Loads a level and prints it with the keywords of the description where one exists. Derived
// figures such as the walkable cells follow a hash mark, which Parse would skip as a comment.
int Dump(const std::string& path) {
  CWorld world;
  CLevelHeader header;
  GUID guid{};
  // The header is read on its own first, which lets the messages tell a file of another kind from
  // a level whose contents do not load.
  if (!ReadLevelFileHeaderByName(path.c_str(), &header, &guid)) return Fail(path + ": not a level file");
  if (!world.LoadLevelFile(path.c_str())) return Fail(path + ": damaged level file");
  // Room for the 36 characters of the text form and the closing zero.
  char guidText[37];
  GuidToText(guid, guidText);
  std::printf("guid %s\nname %s\nsize %d %d\ngametypes 0x%08X\n", guidText, header.name.ToNarrow().c_str(),
              header.nWidth, header.nHeight, header.nGameTypeMask);
  for (int32_t i = 0; i < 16; ++i)
    if (header.starts[i].present)
      std::printf("start %d %d %d %d\n", i, header.starts[i].race, header.starts[i].x, header.starts[i].y);
  for (int32_t i = 0; i < world.m_arrTexturesSet.GetSize(); ++i)
    std::printf("layer %d %s\n", i, world.m_arrTexturesSet[i].c_str());
  for (const CHeaderEntry& e : world.m_arrHeaderEntries) std::printf("header %u %u %u\n", e.key, e.first, e.second);
  for (const CString& n : world.m_Config.names) std::printf("config-name %s\n", n.c_str());
  std::printf("config-day %d %d %d\n", world.m_Config.nDayLength, world.m_Config.nDayStart, world.m_Config.nDayEnd);
  std::printf("clock %d\n", world.m_nLevelClock);
  for (const CWorldConfigRecord& record : world.m_Config.records) {
    std::printf("config-key");
    for (int32_t word : record.v) {
      float v = 0.0f;
      // The reverse of what Apply does for config-key: the stored word's bits are taken as a
      // float, not converted by value.
      std::memcpy(&v, &word, sizeof v);
      std::printf(" %g", v);
    }
    std::printf("\n");
  }
  for (const CWaterSurface& s : world.m_arrWaterSurfaces) std::printf("# water surface level %u\n", s.nLevel);
  int32_t walkable = 0;
  for (int32_t y = 0; y < world.m_nHeight; ++y)
    for (int32_t x = 0; x < world.m_nWidth; ++x) walkable += world.IsCellWalkable(x, y) ? 1 : 0;
  std::printf("# walkable cells %d, areas %d, regions %d\n", walkable, world.m_RouteMap.GetAreaCount(),
              world.m_RouteMap.GetRegionCount());
  // The cast makes the argument fit the format whatever 64-bit type the hash has.
  std::printf("# state hash %016llx\n", static_cast<unsigned long long>(world.ComputeStateHash()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  toolcli::Start("level", &argc, argv);
  if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Both commands take their input as the second word, so it is tested before the command is
  // known. A missing file therefore ends with 1 even when the command itself is misspelt.
  if ((argc == 3 || argc == 4) && !toolcli::CheckInput(argv[2], toolcli::kInputNotEmpty)) return 1;
  if (argc == 4 && !std::strcmp(argv[1], "build")) return Build(argv[2], argv[3]);
  if (argc == 3 && !std::strcmp(argv[1], "dump")) return Dump(argv[2]);
  std::fputs(kUsage, stderr);
  // Exit code 2 stands for a wrong command line, while 1 stands for work that failed.
  return 2;
}
