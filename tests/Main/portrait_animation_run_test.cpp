// A skirmish of the South in a real window on an X server (Xvfb), played
// with real pointer events: the agents panel's offered spy plays its face
// record's frame ranges (the soldiers' model rising to aim, or a stride), a
// frame a tick; the person hires it with a click on its portrait and, once
// it has arrived, places it with a click on the map, and its group icon
// plays the same face.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace portrait_animation_run_test {

using program_run::Frame;
using skirmish_window::Answers;
using skirmish_window::Point;
using skirmish_window::Skirmish;

// On the 640 x 480 screen: the agents panel's first offer (the spy) and the
// top left corner of its portrait, free ground where the spy is placed, and
// the top left corner of group icon 0 (the first column grows upwards, 40
// pixels a slot).
constexpr Point kOffer{16, 45};
constexpr Point kOfferCorner{0, 24};
constexpr Point kGround{330, 200};
constexpr Point kFirstIconCorner{0, 330};

std::vector<uint32_t> Box(const Frame& f, Point corner) {
  return program_run::BoxDownscale(f.bgra, 640, corner.x, corner.y, 40, 40, 40, 40);
}

// The pixels that differ between two pictures of a face.
int Changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int changed = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int c = 0; c < 3; ++c)
      if (std::abs(int((a[i] >> (8 * c)) & 0xFF) - int((b[i] >> (8 * c)) & 0xFF)) > 40) {
        ++changed;
        break;
      }
  return changed;
}

// The corner of the spy's group icon: the agent's group comes last (the
// highest kind). The kit's harvester at work has a group of its own only
// while it carries its full load to the refinery, which moves the spy's
// icon a slot up.
Point SpyIconCorner(Skirmish& game) {
  const std::string label = ", agents groups";
  const std::string line = game.Ask("ui_report", "ui_report: ", [&](const std::string& l) {
    return l.find(label) != std::string::npos;
  }, "the agents panel's groups");
  const size_t from = line.find(label) + label.size();
  const std::string groups = line.substr(from, line.find(',', from) - from);
  const int n = int(std::count(groups.begin(), groups.end(), ':'));
  return Point{kFirstIconCorner.x, kFirstIconCorner.y - 40 * std::max(n - 1, 0)};
}

// Two pictures of the face at `corner` in different poses, grabbed until
// they come (the run fails when they do not).
void TwoPoses(Skirmish& game, Point corner, const char* what, Frame* first, Frame* second) {
  xsession::Session& s = *game.session;
  *first = s.Grab();
  game.run.Step(what, [&] {
    *second = s.Grab();
    return first->width == 640u && second->width == 640u && Changed(Box(*first, corner), Box(*second, corner)) > 12;
  }, 60);
}

TEST(PortraitAnimationRun, TheOfferedSpysFaceAndItsGroupIconPlayTheirFrames) {
  Skirmish game("portrait_animation_run");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  game.Start("");
  xsession::Session& s = *game.session;
  Frame offer0, offer1, icon0, icon1;
  Point iconCorner = kFirstIconCorner;
  if (game.run.Ok()) {
    s.MoveTo(kGround.x, kGround.y);
    TwoPoses(game, kOfferCorner, "the offered spy's face moving", &offer0, &offer1);
    // The bid: the spy arrives 240 ticks later (the computer players are
    // off, so nobody outbids the person) and waits for its place; a click
    // on free ground puts it there, earlier clicks do nothing.
    s.Click(kOffer.x, kOffer.y);
    size_t clicks = 0;
    game.Watch({kGround}, [&](const Answers& a) {
      if (skirmish_window::Skirmish::Shows(a, "object class 0x60202025 of player 1,")) return true;
      if (a.size() > clicks) s.Click(kGround.x, kGround.y), clicks = a.size() + 5;
      return false;
    }, "the spy placed");
    s.MoveTo(kGround.x + 80, kGround.y);
    // Again when the groups changed meanwhile.
    for (int attempt = 0; attempt < 5 && game.run.Ok(); ++attempt) {
      iconCorner = SpyIconCorner(game);
      TwoPoses(game, iconCorner, "the spy's group icon moving", &icon0, &icon1);
      if (SpyIconCorner(game).y == iconCorner.y) break;
    }
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n" << log;
  // Either pose is the kept soldier within the tolerance: which poses show
  // depends on the range each face picked and on how many frames the
  // machine drew.
  for (const auto& [frame, corner, name, kept] :
       {std::tuple{&offer0, kOfferCorner, "portrait_offer.png", "portrait_offer.png"},
        std::tuple{&offer1, kOfferCorner, "portrait_offer_next.png", "portrait_offer.png"},
        std::tuple{&icon0, iconCorner, "portrait_icon.png", "portrait_icon.png"},
        std::tuple{&icon1, iconCorner, "portrait_icon_next.png", "portrait_icon.png"}})
    kept_image::ExpectMatches(Box(*frame, corner), 40, name, std::string("tests/Main/golden/") + kept, 6.0, 10, true);
}

}  // namespace portrait_animation_run_test
