// tex: converts pictures to DDS files and prints a DDS file's header.
//
//   tex convert <in> <out.dds> [options]     BMP, TGA, PNG, JPEG or a pattern (.tpat)
//   tex cube <out.dds> <+x> <-x> <+y> <-y> <+z> <-z> [options]
//   tex noise3d <out.dds> <edge>             a tiling A8R8G8B8 volume of smooth noise
//   tex png <in> <out.png>                   writes the picture as PNG
//   tex tga <in> <out.tga>                   writes the picture as 32-bit TGA
//   tex bmp <in> <out.bmp>                   writes the picture as BMP
//   tex info <file>
//
// Options: --format dxt1|dxt3|dxt5|argb|xrgb|rgb565|argb4444|l8 (dxt1),
// --no-mips, --best (slower, closer DXT blocks). Reports go to stderr.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3d9/d3dx9_image.h"
#include "tools/tool_cli.h"

namespace {

const char kUsage[] =
    "usage: tex convert <in> <out.dds> [--format F] [--no-mips] [--best]\n"
    "       tex cube <out.dds> <+x> <-x> <+y> <-y> <+z> <-z> [--format F] [--no-mips] [--best]\n"
    "       tex noise3d <out.dds> <edge>   (edge 4-128, a power of two)\n"
    "       tex png <in> <out.png>\n"
    "       tex tga <in> <out.tga>\n"
    "       tex bmp <in> <out.bmp>\n"
    "       tex info <file>\n"
    "Inputs: BMP, TGA, PNG, JPEG, DDS, or a .tpat pattern description.\n"
    "Formats: dxt1 (default), dxt3, dxt5, argb, xrgb, rgb565, argb4444, l8.\n";

// Settings for convert and cube. The defaults are the ones that hold when no option is given.
struct Options {
  D3DFORMAT format = D3DFMT_DXT1;
  bool mips = true;
  bool best = false;
};

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// A failed open makes the write fail as well, so the stream state at the end covers both.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
  return (bool)out;
}

// Only the characters of s are lowered, so the suffix must be given in lower case: "A.TPAT"
// matches ".tpat". The cast is needed because tolower is undefined for negative char values.
bool EndsWith(const std::string& s, const char* suffix) {
  size_t n = strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (tolower((unsigned char)s[s.size() - n + i]) != suffix[i]) return false;
  return true;
}

// A pattern description: "size W H" first, then drawing lines in order;
// colours are AARRGGBB in hex; "#" starts a comment.
bool DrawPattern(const std::string& text, const std::string& name, uint32_t* width, uint32_t* height,
                 std::vector<uint8_t>* bgra) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  // Zero until a size line has been read, which also serves as the sign that the picture exists.
  uint32_t w = 0, h = 0;
  // Clips every drawing operation to the picture, so shapes may reach past its edges. The signed
  // 64-bit coordinates keep a negative x from turning into a large unsigned one in the comparison
  // with w.
  auto put = [&](int64_t x, int64_t y, uint32_t c) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    uint8_t* p = &(*bgra)[((size_t)y * w + (size_t)x) * 4];
    // Stores the lowest byte first, which turns AARRGGBB into B, G, R, A: FF102030 becomes 30 20
    // 10 FF.
    p[0] = (uint8_t)c, p[1] = (uint8_t)(c >> 8), p[2] = (uint8_t)(c >> 16), p[3] = (uint8_t)(c >> 24);
  };
  // Blends each of the four channels from a at t = 0 to b at t = n, rounding to nearest through
  // the added n / 2. Halfway between 0 and 255, with t = 1 and n = 2, this gives 128. t must not
  // exceed n, or n - t would wrap.
  auto mix = [](uint32_t a, uint32_t b, uint32_t t, uint32_t n) {
    uint32_t r = 0;
    for (int s = 0; s < 32; s += 8) r |= (((a >> s & 255) * (n - t) + (b >> s & 255) * t + n / 2) / n) << s;
    return r;
  };
  while (std::getline(lines, line)) {
    ++number;
    size_t hash = line.find('#');
    // Cutting the comment off first lets the word parsing ignore it, and a line that holds only a
    // comment ends up empty and is skipped.
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream in(line);
    std::string op;
    if (!(in >> op)) continue;
    auto fail = [&]() {
      fprintf(stderr, "tex: %s:%d: cannot read \"%s\"\n", name.c_str(), number, line.c_str());
      return false;
    };
    // Needs exactly eight characters, so the alpha cannot be left out: "FF8000" fails on its
    // length. "FF80GG00" fails because the conversion stops before the end.
    auto colour = [&](uint32_t* c) {
      std::string hex;
      if (!(in >> hex) || hex.size() != 8) return false;
      char* end = nullptr;
      *c = (uint32_t)strtoul(hex.c_str(), &end, 16);
      return *end == 0;
    };
    if (op == "size") {
      if (!(in >> w >> h) || w < 1 || h < 1 || w > 4096 || h > 4096) return fail();
      // Starts as transparent black. A second size line gives a fresh picture and drops what was
      // drawn before it.
      bgra->assign((size_t)w * h * 4, 0);
      continue;
    }
    // Everything below draws into the buffer, so a drawing line ahead of the size line is an
    // error.
    if (!w) return fail();
    if (op == "fill") {
      uint32_t c;
      if (!colour(&c)) return fail();
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) put(x, y, c);
    } else if (op == "checker") {
      uint32_t cell, a, b;
      // A cell of zero must be refused because the loop divides by it.
      if (!(in >> cell) || cell < 1 || !colour(&a) || !colour(&b)) return fail();
      // The parity of the cell column plus the cell row picks the colour. With cells of 8, pixel
      // 8,0 has sum 1 and gets b, while 8,8 has sum 2 and gets a.
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) put(x, y, ((x / cell + y / cell) & 1) ? b : a);
    } else if (op == "gradient") {
      std::string axis;
      uint32_t a, b;
      if (!(in >> axis) || (axis != "vertical" && axis != "horizontal") || !colour(&a) || !colour(&b)) return fail();
      bool vertical = axis == "vertical";
      // One less than the extent, so that the last row or column is exactly b: five rows give n =
      // 4 and row 4 is pure b. An extent of one pixel uses 1 to avoid dividing by zero.
      uint32_t n = (vertical ? h : w) > 1 ? (vertical ? h : w) - 1 : 1;
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) put(x, y, mix(a, b, vertical ? y : x, n));
    } else if (op == "rect") {
      int64_t x0, y0, rw, rh;
      uint32_t c;
      if (!(in >> x0 >> y0 >> rw >> rh) || !colour(&c)) return fail();
      // A width or height of zero or less draws nothing, as the loops do not start.
      for (int64_t y = y0; y < y0 + rh; ++y)
        for (int64_t x = x0; x < x0 + rw; ++x) put(x, y, c);
    } else if (op == "circle") {
      int64_t cx, cy, r;
      uint32_t c;
      if (!(in >> cx >> cy >> r) || !colour(&c)) return fail();
      // Walks the bounding square and keeps the points within r of the centre, compared as squares
      // to stay in integers. The circle is 2r + 1 pixels across; with r = 2 the offset 2,0 is in
      // (4 <= 4) and 2,1 is out (5 > 4).
      for (int64_t y = cy - r; y <= cy + r; ++y)
        for (int64_t x = cx - r; x <= cx + r; ++x)
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) put(x, y, c);
    } else if (op == "noise") {
      // Value noise: a hashed lattice of CELL pixels, bilinear between its
      // points, mixing A (0) and B (255).
      uint32_t cell, seed, a, b;
      // The upper limit on the cell keeps the arithmetic within 32 bits: at 256 the largest sum is
      // 255 * 256 * 256, about 16.7 million.
      if (!(in >> cell >> seed) || cell < 1 || cell > 256 || !colour(&a) || !colour(&b)) return fail();
      auto lattice = [&](uint32_t x, uint32_t y) {
        // The value depends only on the lattice point and the seed. Neighbouring cells therefore
        // agree on their shared corners and the noise has no seams, and a description draws the
        // same picture each time. The unsigned products are meant to wrap.
        uint32_t v = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
        v ^= v >> 15, v *= 0x2C1B3C6Du, v ^= v >> 12, v *= 0x297A2D39u, v ^= v >> 15;
        return v & 0xFF;
      };
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
          // Splits a pixel into its cell and the offset inside it: with cells of 8, x = 13 is cell
          // 1, offset 5.
          const uint32_t gx = x / cell, gy = y / cell, fx = x % cell, fy = y % cell;
          // The two weights add up to cell, not 1, so top and bottom are scaled by cell. Blending
          // them vertically scales by cell again.
          const uint32_t top = lattice(gx, gy) * (cell - fx) + lattice(gx + 1, gy) * fx;
          const uint32_t bottom = lattice(gx, gy + 1) * (cell - fx) + lattice(gx + 1, gy + 1) * fx;
          // Dividing by cell squared takes out both scales and leaves 0..255, which is why mix
          // gets 255 as its full range.
          put(x, y, mix(a, b, (top * (cell - fy) + bottom * fy) / (cell * cell), 255));
        }
    } else {
      return fail();
    }
  }
  // Reached without a size when the description is empty or holds only comments.
  if (!w) {
    fprintf(stderr, "tex: %s: no \"size\" line\n", name.c_str());
    return false;
  }
  *width = w;
  *height = h;
  return true;
}

// Any input as top-level BGRA pixels.
bool LoadPicture(const std::string& path, uint32_t* w, uint32_t* h, std::vector<uint8_t>* bgra) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes)) {
    fprintf(stderr, "tex: cannot read %s\n", path.c_str());
    return false;
  }
  // Patterns are recognised by file name, since they are plain text with no signature to detect.
  // Everything else is identified from its content by Decode.
  if (EndsWith(path, ".tpat")) return DrawPattern(std::string(bytes.begin(), bytes.end()), path, w, h, bgra);
  d3dximg::Image img;
  // Only the first entry of data is converted, so any smaller levels stored in the input are
  // ignored.
  if (FAILED(d3dximg::Decode(bytes.data(), bytes.size(), &img)) ||
      !d3dximg::LevelToBGRA(img.format, img.data[0].data(), img.width, img.height, bgra)) {
    fprintf(stderr, "tex: %s is not a picture this tool reads\n", path.c_str());
    return false;
  }
  *w = img.width;
  *h = img.height;
  return true;
}

// Appends the levels of one surface to img->data. Cube calls it once for each face, which gives
// the order a DDS cube file uses: a face with all its levels, then the next face. The format in
// the options must be the one set in the image.
void AddLevels(const Options& o, const std::vector<uint8_t>& top, uint32_t w, uint32_t h, d3dximg::Image* img) {
  std::vector<uint8_t> level = top, half, bytes;
  uint32_t levels = o.mips ? d3dximg::FullMipCount(w, h) : 1;
  for (uint32_t l = 0; l < levels; ++l) {
    if (l) {
      // Each level is made from the one before it, not from the top picture. The call needs the
      // size of the larger level, so w and h are reduced only after it.
      d3dximg::HalveBGRA(level.data(), w, h, D3DX_FILTER_BOX, &half);
      level.swap(half);
      w = d3dximg::MipSize(w, 1);
      h = d3dximg::MipSize(h, 1);
    }
    if (D3D9_IsCompressedFormat(o.format)) {
      // CompressDXT writes into memory that must already be large enough, whereas LevelFromBGRA
      // gets the vector itself.
      bytes.assign(d3dximg::LevelBytes(o.format, w, h), 0);
      d3dximg::CompressDXT(level.data(), w, h, w * 4, o.format, bytes.data(), o.best);
    } else {
      d3dximg::LevelFromBGRA(o.format, level.data(), w, h, false, &bytes);
    }
    // Stores a copy, because bytes is used again for the next level.
    img->data.push_back(bytes);
  }
  img->levels = levels;
}

// Reads options from index first onward, after the file names. A repeated option simply takes
// effect again, so the last --format wins. A --format with no value after it is reported as
// unknown.
bool ParseOptions(int argc, char** argv, int first, Options* o) {
  for (int i = first; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--no-mips") {
      o->mips = false;
    } else if (a == "--best") {
      o->best = true;
    } else if (a == "--format" && i + 1 < argc) {
      std::string f = argv[++i];
      static const struct {
        const char* name;
        D3DFORMAT format;
      } kFormats[] = {{"dxt1", D3DFMT_DXT1},  {"dxt3", D3DFMT_DXT3},       {"dxt5", D3DFMT_DXT5},
                      {"argb", D3DFMT_A8R8G8B8}, {"xrgb", D3DFMT_X8R8G8B8}, {"rgb565", D3DFMT_R5G6B5},
                      {"argb4444", D3DFMT_A4R4G4B4}, {"l8", D3DFMT_L8}};
      // Separates an unknown name from a match, as the format already holds a default and cannot
      // show the difference.
      bool known = false;
      for (const auto& k : kFormats)
        if (f == k.name) o->format = k.format, known = true;
      if (!known) {
        fprintf(stderr, "tex: unknown format %s\n", f.c_str());
        return false;
      }
    } else {
      fprintf(stderr, "tex: unknown option %s\n%s", a.c_str(), kUsage);
      return false;
    }
  }
  return true;
}

// Names a format for the info listing. It covers more formats than --format accepts because
// decoded files may hold others.
const char* FormatText(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_DXT1: return "DXT1";
    case D3DFMT_DXT2: return "DXT2";
    case D3DFMT_DXT3: return "DXT3";
    case D3DFMT_DXT4: return "DXT4";
    case D3DFMT_DXT5: return "DXT5";
    case D3DFMT_A8R8G8B8: return "A8R8G8B8";
    case D3DFMT_X8R8G8B8: return "X8R8G8B8";
    case D3DFMT_A8B8G8R8: return "A8B8G8R8";
    case D3DFMT_X8B8G8R8: return "X8B8G8R8";
    case D3DFMT_R8G8B8: return "R8G8B8";
    case D3DFMT_R5G6B5: return "R5G6B5";
    case D3DFMT_X1R5G5B5: return "X1R5G5B5";
    case D3DFMT_A1R5G5B5: return "A1R5G5B5";
    case D3DFMT_A4R4G4B4: return "A4R4G4B4";
    case D3DFMT_L8: return "L8";
    case D3DFMT_A8L8: return "A8L8";
    case D3DFMT_A8: return "A8";
    case D3DFMT_V8U8: return "V8U8";
    default: return "unknown";
  }
}

// Works on the decoded image, so it describes any picture Decode reads, not only DDS files.
int Info(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes)) {
    fprintf(stderr, "tex: cannot read %s\n", path.c_str());
    return 1;
  }
  d3dximg::Image img;
  if (FAILED(d3dximg::Decode(bytes.data(), bytes.size(), &img))) {
    fprintf(stderr, "tex: %s is damaged or not a picture\n", path.c_str());
    return 1;
  }
  // Indexed by the fileFormat value, so the order has to follow that enumeration: 0 is BMP, 4 is
  // DDS.
  static const char* kFiles[] = {"BMP", "JPEG", "TGA", "PNG", "DDS"};
  const char* kind = img.type == D3DRTYPE_CUBETEXTURE ? "cube" : img.type == D3DRTYPE_VOLUMETEXTURE ? "volume" : "2d";
  printf("file: %s\ntype: %s\nsize: %u x %u", kFiles[img.fileFormat], kind, img.width, img.height);
  if (img.type == D3DRTYPE_VOLUMETEXTURE) printf(" x %u", img.depth);
  printf("\nformat: %s\nlevels: %u\n", FormatText(img.format), img.levels);
  // Lists the first entries of data, as many as there are levels. Width and height are worked out
  // from the top size, while the byte count is the real length of the stored data.
  for (uint32_t l = 0; l < img.levels; ++l)
    printf("  level %u: %u x %u, %zu bytes\n", l, d3dximg::MipSize(img.width, l), d3dximg::MipSize(img.height, l),
           img.data[l].size());
  return 0;
}

// Leaves the image type and face count at their defaults, which describe a flat picture; Cube sets
// both itself.
int Convert(const std::string& in, const std::string& out, const Options& o) {
  uint32_t w, h;
  std::vector<uint8_t> bgra;
  if (!LoadPicture(in, &w, &h, &bgra)) return 1;
  d3dximg::Image img;
  img.format = o.format;
  img.width = w;
  img.height = h;
  AddLevels(o, bgra, w, h, &img);
  std::vector<uint8_t> dds;
  d3dximg::WriteDDS(img, &dds);
  if (!WriteFile(out, dds)) {
    fprintf(stderr, "tex: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

// The faces must come in the order +x, -x, +y, -y, +z, -z, as they are stored in the order given.
int Cube(const std::string& out, char** faces, const Options& o) {
  d3dximg::Image img;
  img.format = o.format;
  img.type = D3DRTYPE_CUBETEXTURE;
  img.faces = 6;
  for (int f = 0; f < 6; ++f) {
    uint32_t w, h;
    std::vector<uint8_t> bgra;
    if (!LoadPicture(faces[f], &w, &h, &bgra)) return 1;
    // The first face sets the size for the rest, so the comparison is skipped while f is 0 and
    // img.width is not yet known. Equal sizes also give every face the same number of levels.
    if (w != h || (f && w != img.width)) {
      fprintf(stderr, "tex: cube faces must be square and of one size (%s is %u x %u)\n", faces[f], w, h);
      return 1;
    }
    img.width = img.height = w;
    AddLevels(o, bgra, w, h, &img);
  }
  std::vector<uint8_t> dds;
  d3dximg::WriteDDS(img, &dds);
  if (!WriteFile(out, dds)) {
    fprintf(stderr, "tex: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

// Four independent channels of value noise: a random lattice of 4 cells per
// edge, smoothly interpolated and wrapped, so the volume tiles.
int Noise3D(const std::string& out, const char* edgeText) {
  char* end = nullptr;
  const long edge = strtol(edgeText, &end, 10);
  // A trailing character leaves *end nonzero, so "64x" is refused. A power of two shares no bit
  // with the number below it: 64 & 63 is 0, but 96 & 95 is 64.
  if (*end || edge < 4 || edge > 128 || (edge & (edge - 1))) {
    fprintf(stderr, "tex: bad volume edge %s\n", edgeText);
    return 2;
  }
  constexpr int kCells = 4;
  // Fixed, so each run writes the same volume for a given edge. The order of the loops below
  // decides which lattice point gets which number.
  uint32_t seed = 0x2545F491u;
  float lattice[4][kCells][kCells][kCells];
  for (auto& channel : lattice)
    for (auto& plane : channel)
      for (auto& row : plane)
        for (float& v : row) {
          seed = seed * 1664525u + 1013904223u;
          // The upper 24 bits fit a float exactly, so the result lies from 0 to just below 1.
          v = (float)(seed >> 8) / 16777216.0f;
        }
  // Flattens the blend at both ends of a cell, so no crease shows where cells meet: 0.25 becomes
  // 0.15625, while 0, 0.5 and 1 stay as they are.
  auto smooth = [](float t) { return t * t * (3.0f - 2.0f * t); };
  const uint32_t n = (uint32_t)edge;
  d3dximg::Image img;
  img.type = D3DRTYPE_VOLUMETEXTURE;
  img.format = D3DFMT_A8R8G8B8;
  img.width = img.height = img.depth = n;
  // A single level; this command makes no mips.
  img.data.assign(1, std::vector<uint8_t>((size_t)n * n * n * 4));
  uint8_t* texel = img.data[0].data();
  for (uint32_t z = 0; z < n; ++z)
    for (uint32_t y = 0; y < n; ++y)
      for (uint32_t x = 0; x < n; ++x, texel += 4) {
        // Texel position in lattice cells. With an edge of 8, x = 5 gives 2.5, between points 2
        // and 3. x stays below n, so the result is below 4 and the truncated index is valid.
        const float p[3] = {(float)x * kCells / (float)n, (float)y * kCells / (float)n, (float)z * kCells / (float)n};
        int c0[3], c1[3];
        float f[3];
        for (int k = 0; k < 3; ++k) {
          c0[k] = (int)p[k];
          // The neighbour of the last point is the first, which makes opposite sides of the volume
          // join: 3 leads back to 0.
          c1[k] = (c0[k] + 1) % kCells;
          f[k] = smooth(p[k] - (float)c0[k]);
        }
        for (int ch = 0; ch < 4; ++ch) {
          const auto& L = lattice[ch];
          auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
          // Blends along x first, then y, then z, over the eight corners of the cell. The lattice
          // is indexed z, y, x, hence the reversed order of c0 and c1.
          const float v = lerp(lerp(lerp(L[c0[2]][c0[1]][c0[0]], L[c0[2]][c0[1]][c1[0]], f[0]),
                                    lerp(L[c0[2]][c1[1]][c0[0]], L[c0[2]][c1[1]][c1[0]], f[0]), f[1]),
                               lerp(lerp(L[c1[2]][c0[1]][c0[0]], L[c1[2]][c0[1]][c1[0]], f[0]),
                                    lerp(L[c1[2]][c1[1]][c0[0]], L[c1[2]][c1[1]][c1[0]], f[0]), f[1]),
                               f[2]);
          // Adding a half rounds to nearest. The blends stay within the lattice range, so the
          // result does not pass 255.
          texel[ch] = (uint8_t)(v * 255.0f + 0.5f);
        }
      }
  std::vector<uint8_t> dds;
  if (!d3dximg::WriteDDS(img, &dds) || !WriteFile(out, dds)) {
    fprintf(stderr, "tex: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

enum PictureFormat { PICTURE_PNG, PICTURE_TGA, PICTURE_BMP };

int Picture(const std::string& in, const std::string& out, PictureFormat format) {
  uint32_t w, h;
  std::vector<uint8_t> bgra, encoded;
  if (!LoadPicture(in, &w, &h, &bgra)) return 1;
  // Only the PNG encoder's result is looked at; a false from it is reported as a failed write and
  // no file is opened.
  bool ok = true;
  if (format == PICTURE_TGA)
    d3dximg::EncodeTGA(bgra.data(), w, h, &encoded);
  else if (format == PICTURE_BMP)
    d3dximg::EncodeBMP(bgra.data(), w, h, &encoded);
  else
    ok = d3dximg::EncodePNG(bgra.data(), w, h, &encoded);
  if (!ok || !WriteFile(out, encoded)) {
    fprintf(stderr, "tex: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  toolcli::Start("tex", &argc, argv);
  if (argc >= 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
    fputs(kUsage, stdout);
    return 0;
  }
  // With no argument the command is empty, matches nothing below and ends at the usage text.
  std::string command = argc >= 2 ? argv[1] : "";
  if (command == "cube") {
    // For cube argv[2] is the output, so the inputs are the six names from argv[3] to argv[8]. The
    // test against argc covers a command line that is too short, which gets the usage text later.
    for (int i = 3; i < 9 && i < argc; ++i)
      if (!toolcli::CheckInput(argv[i], toolcli::kInputNotEmpty)) return 1;
  } else if (command != "noise3d" && argc >= 3 && !toolcli::CheckInput(argv[2], toolcli::kInputNotEmpty)) {
    return 1;
  }
  Options o;
  if (command == "info" && argc == 3) return Info(argv[2]);
  if (command == "png" && argc == 4) return Picture(argv[2], argv[3], PICTURE_PNG);
  if (command == "tga" && argc == 4) return Picture(argv[2], argv[3], PICTURE_TGA);
  if (command == "bmp" && argc == 4) return Picture(argv[2], argv[3], PICTURE_BMP);
  if (command == "noise3d" && argc == 4) return Noise3D(argv[2], argv[3]);
  // Options are parsed before any picture is read, and a bad one gives status 2 like other usage
  // errors.
  if (command == "convert" && argc >= 4) return ParseOptions(argc, argv, 4, &o) ? Convert(argv[2], argv[3], o) : 2;
  if (command == "cube" && argc >= 9) return ParseOptions(argc, argv, 9, &o) ? Cube(argv[2], argv + 3, o) : 2;
  fputs(kUsage, stderr);
  return 2;
}
