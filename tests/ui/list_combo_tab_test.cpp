// List boxes (sorted inserts, selection modes, scrolling the top index),
// combo boxes (opening, choosing, closing) and tab controls (inserting,
// deleting, refusing a change, hotkeys).
#include "tests/ui/ui_controls_support.h"
#include "ui/combo_box.h"
#include "ui/list_box.h"
#include "ui/tab_control.h"

namespace list_combo_tab_test {


// Drives list boxes, combo boxes and tab controls as children of the fixture's window and checks
// return values, geometry and recorded messages. The fixture helpers create a control under that
// window, drop their own reference and hand back a borrowed pointer, so the parent is what keeps
// the control alive. Tests act on the controls directly or through simulated clicks and keys, then
// read the message log with Count and Last. The log accumulates within a test, so some tests clear
// it just before the action they count.
constexpr uint32_t kVisible = WS_VISIBLE_STYLE | WS_POPUP_STYLE;

// Makes the label of item i, valid for 0 to 99 only: 7 gives "I7" and 25 gives "I25". From 100 on,
// the tens character would no longer be a digit.
CWString Text(int32_t i) {
  char16_t buffer[16];
  int32_t n = 0;
  buffer[n++] = u'I';
  if (i >= 10) buffer[n++] = char16_t(u'0' + i / 10);
  buffer[n++] = char16_t(u'0' + i % 10);
  return CWString(buffer, n);
}

class Lists : public uitest::ControlTest {
 protected:
  // The creation reference is released here, so callers must not release the pointer again. A
  // second list in the same test is given its own id.
  CListBoxControl* List(uint32_t style, const RECT& r, int32_t id = 30) {
    auto* l = new CListBoxControl;
    EXPECT_TRUE(l->CreateList(kVisible | style, r, window, id, nullptr));
    l->Release();
    return l;
  }
  // Height of one item of the demo's item style.
  int32_t ItemHeight() {
    // The height is read from a real item, so the tests do not depend on the font or style. The
    // probe is destroyed afterwards to leave no extra child in the window.
    CListBoxControl* probe = List(0, RECT{300, 300, 400, 400}, 99);
    probe->InsertItem(0, CWString(u"I0"), 0);
    const int32_t h = probe->GetVisibleItem(0)->GetRect().bottom - probe->GetVisibleItem(0)->GetRect().top;
    probe->Destroy();
    return h;
  }
};

TEST_F(Lists, SortedInsertIndexes) {
  CListBoxControl* l = List(2, RECT{20, 20, 220, 220});
  struct Row {
    const char16_t* text;
    int32_t index;
  };
  // The requested index is 0 each time, but style 2 sorts and the return value tells where the
  // item landed. The second "b" returns 2 because it goes behind its equal at 1.
  for (const Row& row : {Row{u"b", 0}, Row{u"a", 0}, Row{u"c", 2}, Row{u"b", 2}})
    EXPECT_EQ(l->InsertItem(0, CWString(row.text), 0), row.index);
  const char16_t* order[] = {u"a", u"b", u"b", u"c"};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(l->GetItemText(i), CWString(order[i]));
  // Sorting does not lift the range check: with 4 items, index 5 is refused with -1.
  EXPECT_EQ(l->InsertItem(5, CWString(u"x"), 0), -1);
  // The search ignores case and begins after the given index, so -1 covers the list from item 0
  // and a start at 1 skips the match at 1 to find the one at 2.
  EXPECT_EQ(l->FindStringExact(-1, CWString(u"B")), 1);
  EXPECT_EQ(l->FindStringExact(1, CWString(u"b")), 2);
  EXPECT_EQ(l->FindStringExact(3, CWString(u"a")), -1) << "a start at the last item finds nothing";
}

TEST_F(Lists, TopIndexScrolling) {
  const int32_t h = ItemHeight();
  ASSERT_GT(h, 0);
  // 30 items of which exactly 10 fit (borders of 2).
  CListBoxControl* l = List(0, RECT{20, 20, 220, 20 + 10 * h + 4});
  for (int32_t i = 0; i < 30; ++i) l->InsertItem(i, Text(i), 0);
  ASSERT_NE(l->GetVScrollBar(), nullptr);
  l->SetTopIndexDirect(15);
  uitest::Messages().clear();
  // Scrolling to the present top (15) and to 30, one past the last index 29, both return 0 and
  // send no 277.
  EXPECT_EQ(l->OnVScroll(15, 1), 0);
  EXPECT_EQ(l->OnVScroll(30, 1), 0);
  EXPECT_EQ(Count(277), 0);
  // This path accepts a top beyond the last full page: 25 is more than 30 - 10 = 20, which leaves
  // 30 - 25 = 5 items in view.
  EXPECT_EQ(l->OnVScroll(25, 1), 1);
  EXPECT_EQ(l->GetTopIndex(), 25);
  EXPECT_EQ(l->GetVisibleItemCount(), 5) << "items 25 to 29, the rest empty";
  ASSERT_NE(Last(277), nullptr);
  EXPECT_EQ(Last(277)->value, 25);
  // Inserting into the scrolled list returns the absolute index and keeps the view.
  EXPECT_EQ(l->InsertItem(3, CWString(u"new"), 0), 3);
  // The new item lies above the view, so the shown items move up one index and the top follows
  // from 25 to 26.
  EXPECT_EQ(l->GetTopIndex(), 26);
  // The wheel moves one item, within 0 .. count - visible.
  Send(522, 100, 40, 0, 120);
  // There are now 31 items, so the wheel's limit is 31 - 10 = 21. One step from 26 would give 25,
  // which is cut to 21; the next step is a plain 21 to 20.
  EXPECT_EQ(l->GetTopIndex(), 21);
  Send(522, 100, 40, 0, 120);
  EXPECT_EQ(l->GetTopIndex(), 20);
  l->EnsureVisible(2);
  EXPECT_EQ(l->GetTopIndex(), 2);
  EXPECT_EQ(l->GetVScrollBar()->GetPos(), 2);
}

TEST_F(Lists, FitToItems) {
  const int32_t h = ItemHeight();
  CListBoxControl* l = List(0, RECT{20, 20, 220, 400});
  for (int32_t i = 0; i < 3; ++i) l->InsertItem(i, Text(i), 0);
  // The 80 is the width of the client area, not of the whole box. With no anchor given, the top
  // edge stays where it was.
  l->FitToItems(80);
  const RECT r = l->GetRect(), c = l->GetClientRect();
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(c.bottom - c.top, 3 * h);
  EXPECT_EQ(c.right - c.left, 80);
  EXPECT_EQ(l->GetVisibleItemCount(), 3);
  EXPECT_EQ(l->GetVScrollBar(), nullptr);
  // Near the bottom of the 480-pixel interface it moves up above its anchor.
  CListBoxControl* low = List(0, RECT{20, 460, 220, 470}, 31);
  for (int32_t i = 0; i < 3; ++i) low->InsertItem(i, Text(i), 0);
  // The second argument is the anchor the box's bottom edge is placed on when it has to open
  // upwards.
  low->FitToItems(80, 440);
  EXPECT_EQ(low->GetRect().bottom, 440);
  EXPECT_EQ(low->GetRect().bottom - low->GetRect().top, r.bottom - r.top);
}

TEST_F(Lists, SingleSelection) {
  CListBoxControl* l = List(0, RECT{20, 20, 220, 220});
  for (int32_t i = 0; i < 5; ++i) l->InsertItem(i, Text(i), 0);
  const RECT r1 = l->GetVisibleItem(1)->GetRect();
  Click(CX(r1), CY(r1));
  Click(CX(r1), CY(r1));
  EXPECT_EQ(l->GetSelectedIndex(), 1);
  EXPECT_EQ(Count(17), 2) << "the selected item clicked again is reported again";
  // State 0 is the selected look and 1 the ordinary one, the reverse of the tabs below.
  EXPECT_EQ(l->GetVisibleItem(1)->GetDrawState(), 0) << "selected items draw in state (number x 256)";
  EXPECT_EQ(l->GetVisibleItem(2)->GetDrawState(), 1);
  // Keys move the caret; Enter is a double click on it.
  window->SetFocusChild(l, 0);
  // The move starts from item 1, which the clicks left as the caret, and reports the new index
  // just as a click does.
  Key(256, 0x28, 0);
  EXPECT_EQ(l->GetSelectedIndex(), 2);
  EXPECT_EQ(Last(17)->value, 2);
  Key(256, 0x0D, 13);
  ASSERT_NE(Last(515), nullptr);
  // Deleting the caret leaves none; deleting above the caret moves it up.
  l->SetCurSel(3);
  l->DeleteItem(1);
  // The caret was on 3 and item 1 went away, so the same item is now at 2. Deleting index 2 next
  // therefore removes the caret's own item.
  EXPECT_EQ(l->GetCaret(), 2);
  l->DeleteItem(2);
  EXPECT_EQ(l->GetCaret(), -1);
  // Three items are left, so index 7 is out of range and nothing is deleted.
  EXPECT_EQ(l->DeleteItem(7), 0);
}

TEST_F(Lists, MultipleExtendedAndNone) {
  CListBoxControl* ext = List(0x800, RECT{20, 20, 220, 220});
  for (int32_t i = 0; i < 5; ++i) ext->InsertItem(i, Text(i), 0);
  // Index -1 addresses all items at once.
  EXPECT_EQ(ext->SetSel(-1, 1), 1);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(ext->GetSel(i), 1);
    EXPECT_EQ(ext->GetVisibleItem(i)->GetDrawState(), 0) << "redrawn selected";
  }
  // With several selections possible there is no single current item, so the single-selection
  // calls answer -1.
  EXPECT_EQ(ext->GetSelectedIndex(), -1);
  EXPECT_EQ(ext->SetCurSel(1), -1);
  // A plain click clears the others (a 17 for each) and selects the item.
  uitest::Messages().clear();
  const RECT r2 = ext->GetVisibleItem(2)->GetRect();
  Click(CX(r2), CY(r2));
  EXPECT_EQ(Count(17), 5);
  EXPECT_EQ(ext->GetSel(2), 1);
  EXPECT_EQ(ext->GetSel(0), 0);
  // Control toggles one item.
  const RECT r4 = ext->GetVisibleItem(4)->GetRect();
  Click(CX(r4), CY(r4), 0x08);
  EXPECT_EQ(ext->GetSel(4), 1);
  EXPECT_EQ(ext->GetSel(2), 1);

  CListBoxControl* none = List(0x4000, RECT{300, 20, 500, 220}, 31);
  none->InsertItem(0, Text(0), 0);
  uitest::Messages().clear();
  const RECT n0 = none->GetVisibleItem(0)->GetRect();
  // Press and release are sent separately, so that the focus is checked before the release; the
  // release below completes the pair.
  Send(513, CX(n0), CY(n0), 1);
  EXPECT_EQ(Count(17), 0);
  EXPECT_EQ(window->GetFocusChild(nullptr), none) << "takes the focus all the same";
  Send(514, CX(n0), CY(n0));
}

TEST_F(Lists, AlwaysPresentBarOfAnEmptyList) {
  // The style keeps a disabled bar at position 0 even with no items. Without it, an empty list has
  // no bar at all.
  CListBoxControl* always = List(WS_VSCROLL_STYLE, RECT{20, 20, 220, 220});
  ASSERT_NE(always->GetVScrollBar(), nullptr);
  EXPECT_TRUE(always->GetVScrollBar()->GetState() & CSTATE_DISABLED);
  EXPECT_EQ(always->GetVScrollBar()->GetPos(), 0);
  CListBoxControl* plain = List(0, RECT{300, 20, 500, 220}, 31);
  EXPECT_EQ(plain->GetVScrollBar(), nullptr);
}

class Combos : public uitest::ControlTest {
 protected:
  // The rectangle covers the field and the dropped list together, so its height decides whether
  // there is room for a list. Ownership is as for the lists above.
  CComboBoxControl* Combo(uint32_t type, const RECT& r, int32_t id = 40) {
    auto* c = new CComboBoxControl;
    EXPECT_TRUE(c->CreateCombo(kVisible | type, r, window, id, nullptr, nullptr));
    c->Release();
    return c;
  }
};

TEST_F(Combos, DropDownOpensOnItemZeroAndChoosingCloses) {
  CComboBoxControl* c = Combo(3, RECT{20, 20, 220, 220});
  ASSERT_EQ(c->GetComboKind(), uint32_t(COMBO_DROPDOWN_LIST));
  ASSERT_NE(c->GetArrow(), nullptr);
  for (int32_t i = 0; i < 4; ++i) c->GetList()->InsertItem(i, Text(i), 0);
  EXPECT_FALSE(c->IsListOpen());
  // The arrow opens the list on item 0, shown in the field.
  const RECT a = c->GetArrow()->GetRect();
  Click(CX(a), CY(a));
  ASSERT_TRUE(c->IsListOpen());
  EXPECT_EQ(c->GetList()->GetSelectedIndex(), 0);
  EXPECT_EQ(c->GetCaption(), CWString(u"I0"));
  // Keys highlight: the field follows, message 5 carries the complement.
  Key(256, 0x28, 0);
  EXPECT_EQ(c->GetCaption(), CWString(u"I1"));
  ASSERT_NE(Last(5), nullptr);
  // The complement keeps highlighting apart from choosing: highlighting item 1 sends -2, while
  // choosing item 2 sends plain 2. Even item 0 becomes negative, as -1.
  EXPECT_EQ(Last(5)->value, ~intptr_t(1));
  EXPECT_TRUE(c->IsListOpen());
  // A click on an item chooses it and closes the list.
  const RECT r2 = c->GetList()->GetVisibleItem(2)->GetRect();
  Click(CX(r2), CY(r2));
  EXPECT_FALSE(c->IsListOpen());
  EXPECT_EQ(c->GetCaption(), CWString(u"I2"));
  EXPECT_EQ(Last(5)->value, 2);
  EXPECT_EQ(Last(5)->id, 40);
  // Open again, then a press on the field closes it.
  Click(CX(a), CY(a));
  ASSERT_TRUE(c->IsListOpen());
  const RECT e = c->GetEdit()->GetRect();
  Click(CX(e), CY(e));
  EXPECT_FALSE(c->IsListOpen());
  // Disabling closes an open list and ignores the arrow.
  Click(CX(a), CY(a));
  ASSERT_TRUE(c->IsListOpen());
  c->Enable(0);
  EXPECT_FALSE(c->IsListOpen());
  // The call still returns 1 while disabled, so the return value does not tell whether the list
  // opened.
  EXPECT_EQ(c->ToggleList(0, 0), 1);
  EXPECT_FALSE(c->IsListOpen());
}

TEST_F(Combos, OneLineDropDownListHasNoList) {
  // A height of 16 leaves no room below the field. GetList is then null and the kind is 0 although
  // type 3 was asked for, so callers must check the list before using it.
  CComboBoxControl* c = Combo(3, RECT{20, 20, 220, 36});
  EXPECT_NE(c->GetArrow(), nullptr);
  EXPECT_NE(c->GetEdit(), nullptr);
  EXPECT_EQ(c->GetList(), nullptr);
  EXPECT_EQ(c->GetComboKind(), 0u);
  const RECT a = c->GetArrow()->GetRect();
  Click(CX(a), CY(a));
  EXPECT_FALSE(c->IsListOpen());
}

TEST_F(Combos, SimpleComboAlwaysShowsItsList) {
  CComboBoxControl* c = Combo(1, RECT{20, 20, 220, 220});
  EXPECT_EQ(c->GetArrow(), nullptr);
  ASSERT_NE(c->GetList(), nullptr);
  EXPECT_TRUE(c->IsListOpen());
  c->GetList()->InsertItem(0, CWString(u"one"), 0);
  EXPECT_EQ(c->SetCurSel(0), 0);
  EXPECT_EQ(c->GetCaption(), CWString(u"one"));
  // Only item 0 exists: the refused index leaves the field's text alone.
  EXPECT_EQ(c->SetCurSel(4), -1);
  EXPECT_EQ(c->GetCaption(), CWString(u"one"));
}

class Tabs : public uitest::ControlTest {
 protected:
  // Handles at most 4 tabs, the number of captions. It appends to pages without clearing, so a
  // second call in one test needs pages.clear() first.
  CTabControl* MakeTabs(int32_t count) {
    auto* t = new CTabControl;
    EXPECT_TRUE(t->CreateTabs(kVisible, RECT{20, 20, 420, 300}, window, 50, nullptr));
    t->Release();
    const char16_t* captions[] = {u"&Graphics", u"&Interface", u"&Keys", u"&Sound"};
    for (int32_t i = 0; i < count; ++i) {
      auto* page = new CInterfaceDialog;
      EXPECT_TRUE(page->Create(0, RECT{0, 0, 200, 100}, GetFrameStyle(0)));
      pages.push_back(page);
      EXPECT_EQ(t->InsertItem(i, page, CWString(captions[i]), nullptr), 1);
      page->Release();
    }
    return t;
  }
  // Borrowed pointers in creation order. The order is not changed when tabs are inserted or
  // deleted, so an entry identifies a page wherever its tab has moved.
  std::vector<CInterfaceDialog*> pages;
};

TEST_F(Tabs, DeletingTabs) {
  struct Row {
    const char* name;
    int32_t count, current, deleted;
    int32_t currentAfter;
    int32_t pageAfter;  // index into the original pages, -1 none
  };
  // Deleting the current tab selects its left neighbour, or the new tab 0 if it was the first, or
  // -1 if none is left. Deleting a tab before the current one keeps the page and lowers its index,
  // as 2 becomes 1 in the last row.
  const Row rows[] = {{"current 2 of 4", 4, 2, 2, 1, 1},
                      {"current 0 of 3", 3, 0, 0, 0, 1},
                      {"the only tab", 1, 0, 0, -1, -1},
                      {"tab 0 while 2 is current", 3, 2, 0, 1, 2}};
  for (const Row& row : rows) {
    pages.clear();
    CTabControl* t = MakeTabs(row.count);
    t->SetCurSel(row.current);
    // Measured before the deletion, since tab 0 is another tab afterwards. The next tab must move
    // left by exactly this width.
    const int32_t width0 = t->GetTab(0)->GetRect().right - t->GetTab(0)->GetRect().left;
    const int32_t left1 = row.count > 1 ? t->GetTab(1)->GetRect().left : 0;
    EXPECT_EQ(t->DeleteItem(row.deleted), 1) << row.name;
    EXPECT_EQ(t->GetCurSel(), row.currentAfter) << row.name;
    if (row.pageAfter >= 0) {
      EXPECT_EQ(t->GetPage(t->GetCurSel()), pages[size_t(row.pageAfter)]) << row.name;
      EXPECT_TRUE(pages[size_t(row.pageAfter)]->IsVisible()) << row.name;
    }
    if (row.deleted == 0 && row.count > 1) {
      EXPECT_EQ(t->GetTab(0)->GetRect().left, left1 - width0) << row.name;
    }
    EXPECT_EQ(t->DeleteItem(9), 0);
    t->Destroy();
  }
}

TEST_F(Tabs, InsertingAtZeroMakesTheNewTabCurrent) {
  CTabControl* t = MakeTabs(2);
  t->SetCurSel(0);
  auto* page = new CInterfaceDialog;
  ASSERT_TRUE(page->Create(0, RECT{0, 0, 200, 100}, GetFrameStyle(0)));
  // The current index stays 0 but now means the new tab, so the former page moves to tab 1 and has
  // to be hidden.
  EXPECT_EQ(t->InsertItem(0, page, CWString(u"New"), nullptr), 1);
  page->Release();
  EXPECT_EQ(t->GetCurSel(), 0);
  EXPECT_EQ(t->GetPage(1), pages[0]);
  EXPECT_FALSE(pages[0]->IsVisible());
  EXPECT_EQ(t->GetTab(1)->GetRect().left, t->GetTab(0)->GetRect().right);
  // Pages lie on the client area of the tab control.
  EXPECT_EQ(page->GetRect().left, t->GetClientRect().left);
  EXPECT_EQ(page->GetRect().top, t->GetClientRect().top);
}

TEST_F(Tabs, ClicksAndHotkeysAskFirst) {
  CTabControl* t = MakeTabs(4);
  t->SetCurSel(0);
  const RECT r2 = t->GetTab(2)->GetRect();
  // The refusal stays set until it is reset below; without that the second click would be refused
  // too.
  uitest::RefuseTabChange() = 1;
  Click(CX(r2), CY(r2));
  EXPECT_EQ(t->GetCurSel(), 0);
  ASSERT_NE(Last(uint32_t(-552)), nullptr);
  // The question is sent before the change and carries the wanted tab, even when the answer is no.
  EXPECT_EQ(Last(uint32_t(-552))->value, 2);
  uitest::RefuseTabChange() = 0;
  Click(CX(r2), CY(r2));
  EXPECT_EQ(t->GetCurSel(), 2);
  EXPECT_EQ(t->GetTab(2)->GetDrawState(), 1);
  EXPECT_EQ(t->GetTab(0)->GetDrawState(), 0);
  // "&Sound": the key s selects tab 3 through the same question.
  uitest::Messages().clear();
  Key(256, 'S', 's');
  EXPECT_EQ(t->GetCurSel(), 3);
  EXPECT_EQ(Count(uint32_t(-552)), 1);
}

}  // namespace list_combo_tab_test
