// Fixture for the engine fonts: a device on the chosen backend, the data root
// in the test folder and a "fontmng.cfg" written with the parser's writer.
#pragma once

#include <climits>
#include <string>
#include <vector>

#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Font/D3DFontManager.h"
#include "engine/Parser/texparser.h"
#include "tests/engine/3dCore/D3DInterface/d3d_engine_support.h"
#include "tests/support/test_support.h"

namespace fonttest {

struct FontEntry {
  const char* face;
  int32_t height;
  int32_t weight = 400;
};

constexpr int32_t kEntryCount = INT32_MIN;

// Writes data/interface/fontmng.cfg with the entries and a font count.
inline void WriteFontList(const std::vector<FontEntry>& fonts, int32_t count = kEntryCount) {
  std::string folder = ztest::TempDir() + "/data/interface/";
  ztest::WriteTextFile("data/interface/.keep", "");
  TexParser* w = TexParser::OpenWriteText((folder + "fontmng.cfg").c_str());
  ASSERT_NE(w, nullptr);
  int32_t n = count == kEntryCount ? int32_t(fonts.size()) : count;
  w->PutInt("NumOfFonts", &n);
  for (size_t i = 0; i < fonts.size(); ++i) {
    w->BeginBlock(int32_t(i));
    w->PutString("Facename", fonts[i].face);
    w->PutInt("Height", &fonts[i].height);
    w->PutInt("Weight", &fonts[i].weight);
    w->EndBlock();
  }
  delete w;
}

class FontTest : public d3dtest::EngineDeviceTest {
 protected:
  void SetUp() override {
    EngineDeviceTest::SetUp();
    EngineSettings::Create();
    EngineSettings::SetDataPath((ztest::TempDir() + "/data").c_str());
  }
  void TearDown() override {
    D3DFontManager::Destroy();
    EngineDeviceTest::TearDown();
  }
  // A device and the manager over the given list.
  void Start(const std::vector<FontEntry>& fonts, D3D9BackendKind kind = D3D9_BACKEND_NULL, int width = 256,
             int height = 128) {
    WriteFontList(fonts);
    ASSERT_EQ(Create(kind, width, height), 1);
    D3DFontManager::InstallServices();
    D3DInterface::CreateManagers(window);
  }
};

}  // namespace fonttest
