// Small schemes built in code for the interface tests.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/Misc/file_manager.h"
#include "tests/support/test_support.h"

#include "ui/interface_settings.h"
#include "ui/scheme.h"

namespace uitest {

inline SchemePiece Piece(int16_t tex, int16_t l, int16_t t, int16_t r, int16_t b) { return SchemePiece{tex, l, t, r, b}; }

// Font 0: 13 px, font 1: 16 px bold with a (2, -1) shadow.
inline void AddFonts(SchemeDesc* d) {
  d->fonts.push_back(SchemeFont{"DejaVu Sans", 13, 400, 0, 0, 0, 0xFFFFFFFF, 0xFF000000});
  d->fonts.push_back(SchemeFont{"DejaVu Sans", 16, 700, 0, 2, -1, 0xFFFFE080, 0xFF000000});
}

// Props: font, sound, then {key 0: colour}, end.
inline std::vector<uint32_t> TextProps(int32_t font, uint32_t colour) {
  return {uint32_t(font), 0xFFFFFFFFu, 0x00000001u, colour, 0xFFFFFFFFu};
}

// A frame variant around a 64 x 64 texture: 8-pixel borders.
inline SchemeVariant FrameVariant(int16_t number, int32_t font, uint32_t colour) {
  SchemeVariant v;
  v.number = number;
  v.properties = font >= 0 ? TextProps(font, colour) : std::vector<uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  v.pieces[0] = Piece(0, 8, 8, 56, 56);
  v.pieces[1] = Piece(0, 8, 0, 56, 8);
  v.pieces[2] = Piece(0, 8, 56, 56, 64);
  v.pieces[3] = Piece(0, 0, 8, 8, 56);
  v.pieces[4] = Piece(0, 56, 8, 64, 56);
  v.pieces[5] = Piece(0, 0, 0, 8, 8);
  v.pieces[6] = Piece(0, 56, 0, 64, 8);
  v.pieces[7] = Piece(0, 0, 56, 8, 64);
  v.pieces[8] = Piece(0, 56, 56, 64, 64);
  return v;
}

inline SchemeStyle TextStyle(uint16_t number, int32_t font, uint32_t colour) {
  SchemeStyle s;
  s.number = number;
  SchemeVariant v;
  v.properties = TextProps(font, colour);
  s.variants.push_back(v);
  return s;
}

// Frame style 0 (framed, font 0), 2 (text, font 0), 50 (font 0 white, font 1 yellow).
inline SchemeDesc BasicScheme() {
  SchemeDesc d;
  d.textures.push_back("Interface\\frame.dds");
  AddFonts(&d);
  SchemeStyle frame;
  frame.number = 0;
  frame.variants.push_back(FrameVariant(0, 0, 0xFFFFFFFF));
  d.styles.push_back(frame);
  d.styles.push_back(TextStyle(2, 0, 0xFFFFFFFF));
  SchemeStyle fonts = TextStyle(50, 0, 0xFFFFFFFF);
  SchemeVariant v1;
  v1.number = 1;
  v1.properties = TextProps(1, 0xFFFFFF00);
  fonts.variants.push_back(v1);
  d.styles.push_back(fonts);
  return d;
}

inline int32_t LoadScheme(const SchemeDesc& d) {
  std::vector<uint8_t> bytes;
  EncodeInterfaceScheme(d, &bytes);
  UnloadInterfaceScheme();
  return LoadInterfaceSchemeData(bytes.data(), bytes.size());
}

// A file index over <temp>/game (data) and <temp>/out (output) for the test's life.
class FileIndexScope {
 public:
  FileIndexScope() {
    m_saved = CFileManager::GetSettingsReader();
    std::filesystem::create_directories(ztest::TempDir() + "/game");
    std::filesystem::create_directories(ztest::TempDir() + "/out");
    CFileManager::SetSettingsReader(Read);
    Reindex();
  }
  ~FileIndexScope() {
    CFileManager::Shutdown();
    CFileManager::SetSettingsReader(m_saved);
  }
  // Builds the index again (after files were changed behind its back).
  static void Reindex() {
    CFileManager::Shutdown();
    CFileManager::Init("Zendar4410.exe", "Zendar4410", nullptr, nullptr, nullptr, nullptr);
  }
  static std::string OutDir() { return ztest::TempDir() + "/out"; }

 private:
  static int Read(const char* name, CString* value) {
    std::string v;
    if (std::string(name) == "DataPath") v = Slashes(ztest::TempDir() + "/game") + "/>";
    else if (std::string(name) == "OutputDir") v = OutDir();
    else return 0;
    *value = v.c_str();
    return 1;
  }
  static std::string Slashes(std::string p) {
    for (char& c : p)
      if (c == '/') c = '\\';
    return p;
  }
  FileSettingsReader m_saved = nullptr;
};

}  // namespace uitest
