// Scroll bars, sliders and progress bars: paging, stepping from the ends,
// dragging past the track, slider snapping, empty ranges and the fill.
#include "tests/ui/ui_controls_support.h"
#include "ui/scroll_bar.h"

namespace scroll_bar_test {


constexpr uint32_t kVisible = WS_VISIBLE_STYLE | WS_POPUP_STYLE;

// Creates bars in the fixture's window, which keeps them alive after Release, so tests can use the
// plain pointer. Creation is checked with EXPECT because ASSERT cannot be used in a function that
// returns a value.
class Scrolls : public uitest::ControlTest {
 protected:
  CScrollBarControl* Bar(const RECT& r, uint32_t style = 0, int32_t id = 9) {
    auto* b = new CScrollBarControl;
    EXPECT_TRUE(b->CreateScrollBar(kVisible | style, r, window, id, nullptr));
    b->Release();
    return b;
  }
};

TEST_F(Scrolls, TrackClickPagesAndStopsAtTheMaximum) {
  CScrollBarControl* b = Bar(RECT{20, 20, 220, 36});
  b->SetPageStep(10);
  ASSERT_TRUE(b->SetPos(95, 1));
  // Before the thumb: 85; after it: 95 + 10 is 100, not 105.
  const RECT t = b->GetThumb()->GetRect();
  Click(t.left - 2, 28);
  EXPECT_EQ(b->GetPos(), 85);
  // The thumb moves with every click, so its rectangle is read again each time. The clicks lead
  // from 85 to 95 and then to 100.
  Click(b->GetThumb()->GetRect().right + 2, 28);
  Click(b->GetThumb()->GetRect().right + 2, 28);
  EXPECT_EQ(b->GetPos(), 100);
  ASSERT_NE(Last(277), nullptr);
  EXPECT_EQ(Last(277)->value, 100);
  // Paging reports its result through 277 alone; 276 belongs to drags and held ends.
  EXPECT_EQ(Count(276), 0);
}

TEST_F(Scrolls, TrackClickStepsWithTheStepBit) {
  auto* b = new CScrollBarControl;
  // The bit 0x20000 turns a track click into a single step, so 50 becomes 51 although the page
  // step is 10.
  ASSERT_TRUE(b->CreateScroll(0x20000, RECT{20, 20, 220, 36}, window, 9, GetFrameStyle(13), nullptr, PLACE_POPUP));
  b->Release();
  b->SetPageStep(10);
  b->SetPos(50, 1);
  const int32_t right = b->GetThumb()->GetRect().right + 4;
  EXPECT_EQ(b->HitPart(right, 28), -1);
  Send(513, right, 28, 1);
  // The move between press and release must not add a second step.
  Send(512, right, 28, 1);
  Send(514, right, 28);
  EXPECT_EQ(b->GetPos(), 51);
}

TEST_F(Scrolls, HoldingAnEndStepsAtTheInterval) {
  CScrollBarControl* b = Bar(RECT{20, 20, 220, 36});
  b->SetRepeatInterval(5);
  const int32_t end = 219;  // beyond the track: the far end
  ASSERT_EQ(b->HitPart(end, 28), -1);
  Send(513, end, 28, 1);
  std::vector<int32_t> positions;
  for (uint32_t t = 200; t < 215; ++t) {
    // The clock is set by hand and the steps happen on the move messages. The first comes at once
    // at 200, the next ones at 205 and 210, which gives five entries for each position.
    SetInterfaceClock(t);
    Send(512, end, 28, 1);
    positions.push_back(b->GetPos());
  }
  EXPECT_EQ(positions, (std::vector<int32_t>{1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3}));
  // Off the end: no more steps.
  SetInterfaceClock(230);
  // 16 ticks have passed since the last move, enough for further steps if the pointer were still
  // on the end.
  Send(512, 120, 28, 1);
  EXPECT_EQ(b->GetPos(), 3);
  Send(514, 120, 28);
  EXPECT_EQ(Last(277)->value, 3);
  // One 276 for each step, then a single 277 on release.
  EXPECT_EQ(Count(276), 3);
}

TEST_F(Scrolls, DraggingPastTheEndsClamps) {
  CScrollBarControl* b = Bar(RECT{20, 20, 220, 36});
  const RECT t = b->GetThumb()->GetRect();
  Send(513, CX(t), CY(t), 1);
  Send(512, 1000, 28, 1);
  EXPECT_EQ(Last(276)->value, 100);
  // The track length is the travel of the thumb's left edge, so the maximum puts that edge at
  // start plus length.
  EXPECT_EQ(b->GetThumb()->GetRect().left, b->GetTrackStart() + b->GetTrackLength());
  Send(512, -50, 28, 1);
  EXPECT_EQ(Last(276)->value, 0);
  Send(512, 120, 28, 1);
  Send(514, 120, 28);
  ASSERT_NE(Last(277), nullptr);
  const int32_t final = Last(277)->value;
  // x = 120 is the middle of the bar, so the value must be near 50; the margin leaves room for the
  // size of the thumb.
  EXPECT_GT(final, 40);
  EXPECT_LT(final, 60);
  EXPECT_EQ(b->GetPos(), final);
  // After the release the thumb sits where its whole-number position puts it, not at the exact
  // pixel where the pointer let go.
  EXPECT_EQ(b->GetThumb()->GetRect().left,
            b->GetTrackStart() + int32_t(float(final) / 100.0f * float(b->GetTrackLength())));
}

TEST_F(Scrolls, IdMinusOneSendsNothing) {
  CScrollBarControl* b = Bar(RECT{20, 20, 220, 36}, 0, -1);
  Click(210, 28);
  Send(513, CX(b->GetThumb()->GetRect()), 28, 1);
  Send(512, 200, 28, 1);
  Send(514, 200, 28);
  EXPECT_EQ(Count(276) + Count(277), 0);
  // The id silences the messages only; the bar itself still moves.
  EXPECT_GT(b->GetPos(), 0);
}

TEST_F(Scrolls, EmptyRange) {
  CScrollBarControl* hide = Bar(RECT{20, 20, 220, 36});
  // The last argument decides whether an empty range hides the bar; the second bar passes 0 and
  // stays visible.
  hide->SetRange(5, 5, 1, 1);
  EXPECT_FALSE(hide->IsVisible());
  CScrollBarControl* keep = Bar(RECT{20, 60, 220, 76});
  keep->SetPos(70, 1);
  keep->SetRange(5, 5, 1, 0);
  EXPECT_TRUE(keep->IsVisible());
  // The old position 70 is pulled to the only value left, and the thumb goes to the start of the
  // track.
  EXPECT_EQ(keep->GetPos(), 5);
  EXPECT_EQ(keep->GetThumb()->GetRect().left, keep->GetTrackStart());
  EXPECT_EQ(keep->SetPos(200, 1), 0) << "out of range";
}

TEST_F(Scrolls, VerticalBar) {
  // Style bit 1 makes the bar vertical. The rectangle is 40 wide, but the frame style narrows it
  // to 16.
  CScrollBarControl* b = Bar(RECT{20, 20, 60, 220}, 1);
  EXPECT_TRUE(b->IsVertical());
  EXPECT_EQ(b->GetRect().right - b->GetRect().left, 16) << "fixed width of style 10";
  b->SetPos(100, 1);
  EXPECT_EQ(b->GetThumb()->GetRect().bottom, b->GetRect().bottom - 16) << "above the bottom end";
}

TEST_F(Scrolls, SliderSnapsToItsStep) {
  auto* s = new CSliderControl;
  ASSERT_TRUE(s->CreateSlider(kVisible, RECT{20, 20, 220, 36}, window, 11, nullptr));
  s->Release();
  s->SetStep(10);
  struct Row {
    int32_t value, snapped;
  };
  // Halves go up: 14 falls to 10, 15 rises to 20. Adding 0.5 before the cast keeps a product like
  // 19.999 from being cut to 19.
  for (const Row& row : {Row{14, 10}, Row{15, 20}, Row{96, 100}, Row{0, 0}})
    EXPECT_EQ(int32_t(s->SnapFraction(float(row.value) / 100.0f, 0) * 100.0f + 0.5f), row.snapped) << row.value;
  // A drag released at 14 lands on 10, at 15 on 20 (track 20..204).
  struct Drag {
    int32_t x, position;
  };
  for (const Drag& d : {Drag{54, 10}, Drag{56, 20}}) {
    // The thumb is grabbed at its centre, 8 pixels from its left edge. For x = 54 the edge is at
    // 46, and 26 / 184 is about 0.141, so 14; for 56 it is 28 / 184, about 0.152, so 15.
    Send(513, CX(s->GetThumb()->GetRect()), 28, 1);
    Send(512, d.x, 28, 1);
    Send(514, d.x, 28);
    EXPECT_EQ(s->GetPos(), d.position) << d.x;
    EXPECT_EQ(Last(277)->value, d.position) << d.x;
  }
}

TEST_F(Scrolls, ProgressFill) {
  struct Row {
    const char* name;
    RECT rect;
    int32_t horizontal;
  };
  const Row rows[] = {{"100 x 20", {20, 20, 120, 40}, 1}, {"20 x 100", {200, 20, 220, 120}, 0},
                      {"50 x 50", {300, 20, 350, 70}, 0}};
  for (const Row& row : rows) {
    auto* p = new CProgressControl;
    ASSERT_TRUE(p->CreateProgress(kVisible, row.rect, window, 12, nullptr)) << row.name;
    p->Release();
    // A bar is horizontal only when it is wider than tall, so the square one fills upwards.
    EXPECT_EQ(p->GetFill()->horizontal, row.horizontal) << row.name;
    p->SetAll(0, 100, 50);
    const RECT f = p->GetFill()->GetRect();
    const RECT q = p->GetRect();
    if (row.horizontal) {
      EXPECT_EQ(f.left, q.left + 2) << row.name;
      // The fill keeps 2 pixels free on each side, so half of a 100 wide bar is (100 - 4) / 2 =
      // 48.
      EXPECT_EQ(f.right - f.left, (q.right - q.left - 4) / 2) << row.name;
    } else {
      EXPECT_EQ(f.bottom, q.bottom - 2) << row.name;
      EXPECT_EQ(f.bottom - f.top, (q.bottom - q.top - 4) / 2) << row.name;
    }
  }
}

TEST_F(Scrolls, ProgressFractionCountsFromTheMinimum) {
  auto* p = new CProgressControl;
  ASSERT_TRUE(p->CreateProgress(kVisible, RECT{20, 20, 120, 40}, window, 12, nullptr));
  p->Release();
  struct Row {
    int32_t minimum, maximum, position;
    float fraction;
  };
  // 100 in 50..150 is (100 - 50) / 100 = 0.5, not 100 / 150. Positions outside the range are
  // clamped, and the empty range 7..7 gives 0 instead of dividing by zero.
  const Row rows[] = {{50, 150, 100, 0.5f}, {0, 100, 95, 0.95f}, {0, 100, 130, 1.0f},
                      {0, 100, -5, 0.0f},   {7, 7, 7, 0.0f},      {50, 150, 20, 0.0f}};
  for (const Row& row : rows) {
    p->SetAll(row.minimum, row.maximum, row.position);
    EXPECT_FLOAT_EQ(p->Fraction(), row.fraction) << row.minimum << ".." << row.maximum << " at " << row.position;
    // The fill keeps its own copy of the fraction, which SetAll has to update as well.
    EXPECT_FLOAT_EQ(p->GetFill()->fraction, row.fraction);
  }
}

}  // namespace scroll_bar_test
