// The message window: a transparent window over the game view with a column
// of running message rows that scroll up and leave one by one, three short
// fixed lines at the top and three script lines that fade in and out.
#pragma once

#include <cstdint>
#include <vector>

#include "ingame/windows/ingame_dialog.h"

class CWrappedStatic;

enum : int32_t {
  MESSAGE_FIXED_LINE_FIRST = 2210,  // 2210..2212
  MESSAGE_SCRIPT_LINE_FIRST = 2213,  // 2213..2215
  MESSAGE_ROW_FIRST = 9250,
};

class CMessageWindow : public CIngameDialog {
 public:
  int32_t GetWindowKind() override { return DIALOG_KIND_MESSAGE_WINDOW; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  int32_t HitTest(int32_t, int32_t, int32_t) override { return 0; }
  CInterfaceElement* ChildFromPoint(int32_t, int32_t, int32_t) override { return nullptr; }
  // Keys pass on to the windows below.
  int32_t OnKeyDown(uint32_t, uint32_t) override { return 0; }
  int32_t OnKeyUp(uint32_t, uint32_t) override { return 0; }

  // A message of any length, broken into rows two thirds of the screen wide.
  void AddMessage(const CWString& text, int32_t chatMark);
  // One display row; the oldest rows leave first when the column is full.
  void AddMessageLine(const CWString& line, int32_t chatMark);
  void SetFixedLineText(const CWString& text, int32_t index);
  int32_t SetScriptLine1Text(const CWString& text, int32_t fade);
  int32_t SetScriptLine2Text(const CWString& text, int32_t fade);
  int32_t SetScriptLine3Text(const CWString& text, int32_t fade);
  int32_t GetScriptLine1Height();
  int32_t GetScriptLine2Height();
  void UpdateScriptLineVisibility(int32_t briefingShown);
  void Clear();
  // The per-frame step at a real-time count (1/30 s).
  void Step(uint32_t now);

  int32_t GetLineHeight() const { return m_lineHeight; }
  int32_t GetRowTop() const { return m_top; }
  // The row slots (null for empty ones) and their chat marks.
  const std::vector<CInterfaceControl*>& GetRows() const { return m_lines; }
  const std::vector<int32_t>& GetMarks() const { return m_marks; }
  void SetBottomMargin(int32_t margin) { m_bottomMargin = margin; }

 private:
  struct Fade {
    int32_t in = 0, out = 0;
    uint32_t start = 0;
  };
  void Opened();
  void RemoveOldestRow();
  void PlaceRows();
  void LayOutScriptLines();
  void FitScriptLineHeight(CWrappedStatic* line, const CWString& text);
  int32_t SetScriptLineText(int32_t index, const CWString& text, int32_t fade);
  CWrappedStatic* ScriptLine(int32_t index);
  uint32_t ScrollDelay();
  int32_t MaxRows();

  std::vector<CInterfaceControl*> m_lines;  // not counted: the window holds them
  std::vector<int32_t> m_marks;
  uint32_t m_lastScroll = 0;
  Fade m_fades[3];
  int32_t m_bottomMargin = 0;
  int32_t m_lineWidths[2] = {};
  int32_t m_lineHeight = 0;
  int32_t m_top = 0;
};

// Builds the message window without a template and opens it (not modal, no
// pause); null on failure. The window manager holds it.
CMessageWindow* CreateMessageWindow();
