// The viewer draws the demo dialog from the program's resource pack with the
// demo scheme: the picture a person sees, kept small and compared.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/kept_image.h"
#include "tests/support/test_support.h"

namespace template_viewer_test {

TEST(TemplateViewer, DrawsTheDemoDialogFromTheResourcePack) {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("viewer")).parent_path();
  if (!std::filesystem::exists(bin / "zendar4410.res") ||
      !std::filesystem::exists(bin.parent_path() / "demo" / "Interface" / "InterfaceMainMenu.dat"))
    GTEST_SKIP() << "demo data not built";
  constexpr int kSize = 480;
  const std::string png = ztest::TempDir() + "/template.png";
  std::string out;
  ASSERT_EQ(0, ztest::RunCommand("SDL_VIDEODRIVER=offscreen " + ztest::ToolPath("viewer") + " --template 15900 --size " +
                                     std::to_string(kSize) + " " + png + " 2>&1",
                                 &out))
      << out;
  const std::vector<uint8_t> bytes = ztest::ReadFile(png);
  d3dximg::Image image;
  ASSERT_EQ(d3dximg::DecodePNG(bytes.data(), bytes.size(), &image), S_OK);
  ASSERT_EQ(image.width, uint32_t(kSize));
  std::vector<uint8_t> bgra;
  ASSERT_TRUE(d3dximg::LevelToBGRA(image.format, image.Level(0, 0).data(), image.width, image.height, &bgra));
  std::vector<uint32_t> frame(bgra.size() / 4);
  std::memcpy(frame.data(), bgra.data(), bgra.size());
  kept_image::ExpectMatches(frame, kSize, "template_15900.png", "tests/ui/golden/template_15900.png", 2.0, 100, true);

  // A template the pack does not hold is refused with a reason.
  EXPECT_NE(0, ztest::RunCommand("SDL_VIDEODRIVER=offscreen " + ztest::ToolPath("viewer") + " --template 4444 " + png +
                                     " 2>&1",
                                 &out));
  EXPECT_NE(std::string::npos, out.find("no dialog template 4444")) << out;
}

}  // namespace template_viewer_test
