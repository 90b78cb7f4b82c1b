// Input method support of the interface's edit controls. The platform's own
// composition window is not shown: the window of the focused edit carries a
// composition line (the converted target clause in yellow, the rest white)
// and a candidate list, placed at the edit's caret. Text and composition
// messages reach the interface through a hook on the main window procedure
// (platform/window/text_input.h describes them).
#pragma once

#include <cstdint>
#include <string>

#include "engine/Misc/refobject.h"
#include "platform/window/win_types.h"
#include "ui/element.h"

class CEditControl;
class CInterfaceWindow;
class CListBoxControl;
class CStaticControl;

// Control ids of the two controls.
constexpr int32_t kImeCandidateListId = 0x231231;
constexpr int32_t kImeCompositionLineId = 0x1231231;

// The input method context of a window: its composition line and candidate
// list, the edit it serves and the key it swallowed last. A context exists
// while an edit of its window has the text focus.
class CImeContext : public CRefCounted {
 public:
  static CImeContext* Create(CInterfaceWindow* window);
  ~CImeContext() override;
  void Activate(CEditControl* edit);
  CEditControl* Deactivate();
  void BuildImeDisplay(int32_t show);
  void ShowImeCandidates(int32_t show);
  void PlaceImeDisplay();

  CInterfaceWindow* GetOwner() const { return m_owner.get(); }
  CEditControl* GetEdit() const;
  CStaticControl* GetCompositionLine() const;
  CListBoxControl* GetCandidateList() const;
  uint32_t swallowedKey = 0, swallowedMods = 0;

 private:
  UiRef<CInterfaceElement> m_list, m_line;
  UiRef<CInterfaceWindow> m_owner;
  UiRef<CInterfaceElement> m_edit, m_previousEdit;
};

// Puts ImeWindowProc in front of the main window's procedure and keeps the
// window for text input; the main window calls it when it is created.
void InstallImeWindowHook(HWND mainWindow);
// The main window given to the hook (null before).
HWND GetImeMainWindow();
LRESULT ImeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Called by an edit taking and losing the text focus.
void ImeActivate(CEditControl* edit);
void ImeDeactivate(CEditControl* edit);
// The edit's key handler asks first: 1 when the input method took the key.
int32_t ImeFilterKey(CEditControl* edit, uint32_t key, uint32_t modifiers);
// While the platform delivers the edit's text, *text gets what the next
// printable key typed (possibly nothing) and the answer is 1; otherwise 0
// and the key word's characters count.
int32_t ImeTakeKeyText(CEditControl* edit, std::u16string* text);
// After each input poll: text that no key took is typed into the edit, and
// the Enter that ended a composition is no longer awaited.
void ImeInputPassDone();
// The composition line follows the caret.
void PlaceImeDisplay();
// A click on a candidate; 1 when the list is the active context's.
int32_t SelectImeCandidate(CListBoxControl* list, int32_t index);

// State for tests and tools.
CImeContext* GetActiveImeContext();
int32_t ImeIsComposing();
// Ends every context and forgets the main window.
void ResetImeState();
// Ends the text entry of a window that was closed under its focused edit and
// drops the input context, the last hold on that window.
void ImeEndClosedEntry();
