// The demo in a real window: a click on the build robot's item opens its
// buildings list, the real pointer rests on the research centre, and the tooltip shows its name and
// description, cost and time, and the researches its upgrade still needs.
// The tooltip is kept as a small picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace build_tooltip_run_test {

TEST(BuildTooltipRun, ABuildingsTooltipShowsItsDescriptionAndTheResearchesOfItsUpgrade) {
  demo_window::Demo demo("build_tooltip_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  program_run::Frame frame;
  // The pointer rests on the research centre (the list's fifth row, third
  // cell): its tooltip spreads left over the view, its name and description
  // on the first line, then cost, time and the nine lines of the researches
  // its upgrade needs, in light text on the dark box.
  auto tooltip = [](const program_run::Frame& f, int* light, int* dark) {
    *light = *dark = 0;
    for (uint32_t y = 90; y < 300 && y < f.height; ++y)
      for (uint32_t x = 4; x < 320 && x < f.width; ++x) {
        const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
        const int sum = p[0] + p[1] + p[2];
        *light += sum > 600;
        *dark += sum < 200;
      }
  };
  int light = 0, dark = 0;
  if (demo.Start()) {
    // The build robot's item of the build panel (its second) opens its
    // buildings list.
    demo.session->Click(585, 420);
    demo.session->MoveTo(620, 310);
    demo.run.Step("the research centre's tooltip", [&] {
      frame = demo.session->Grab();
      tooltip(frame, &light, &dark);
      return light > 2000 && dark > 30000;
    }, 120);
  }
  demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(frame, "build_tooltip_frame.png");
  EXPECT_GT(light, 2000);
  EXPECT_GT(dark, 30000);
  kept_image::ExpectMatches(program_run::BoxDownscale(frame.bgra, frame.width, 0, 80, 320, 230, 96, 96), 96,
                            "build_tooltip.png", "tests/Main/golden/build_tooltip.png", 6.0, 20, true);
}

}  // namespace build_tooltip_run_test
